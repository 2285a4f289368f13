/*
 * Compiles a score in one pass over its lines, then lays out the module bytes. Run feeds each line
 * to HandleLine, which adds it to the open instrument or pattern block or starts a new directive.
 * The parsed parts gather in the Compiler's members, and a name must be defined before a line uses
 * it. Finish then checks the score as a whole, shortens patterns and writes header, instruments,
 * order list, offset table and pattern data. CheckModule reads those bytes back by its own walk
 * before they are returned. The first fault ends the work by throwing CompileError.
 */
#include "radc.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace radc {

// The base class is built before the members, so the message has taken its copy of file by the
// time file is moved into file_.
CompileError::CompileError(std::string file, int line, const std::string& message)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + message),
      file_(std::move(file)),
      line_(line),
      message_(message) {}

namespace {

// Sixteen bytes, which puts the version at byte 16 and the flags at byte 17, where CheckModule
// looks for them.
constexpr std::string_view kSignature = "RAD by REALiTY!!";
constexpr int kChannels = 9;
constexpr int kLines = 64;
// The module's offset table has this many two-byte entries however many patterns the score
// defines, so it takes 64 bytes.
constexpr int kMaxPatterns = 32;
// Positions 0-127 fit in seven bits, which leaves bit 7 of an order byte free to mark a jump.
constexpr int kMaxOrders = 128;
constexpr std::size_t kTitleWidth = 24;
constexpr std::uint8_t kMiddleDot = 0xFA;  // code page 437 "·"
constexpr std::uint8_t kKeyOff = 15;

// One operator's settings as the score names them. The packing below does not mask, so each value
// must already be within its bit field; InstrumentField sees to that with the ranges it gives
// Number.
struct Operator {
  int mult = 1, level = 0, attack = 15, decay = 0, sustain = 0, release = 0;
  int wave = 0, ksl = 0;
  bool tremolo = false, vibrato = false, sustained = false, ksr = false;

  std::uint8_t Reg20() const {
    return static_cast<std::uint8_t>((tremolo ? 0x80 : 0) | (vibrato ? 0x40 : 0) |
                                     (sustained ? 0x20 : 0) | (ksr ? 0x10 : 0) | mult);
  }
  // Level takes the low six bits and ksl the top two: ksl=2 level=10 gives 8Ah.
  std::uint8_t Reg40() const { return static_cast<std::uint8_t>(ksl << 6 | level); }
  std::uint8_t Reg60() const { return static_cast<std::uint8_t>(attack << 4 | decay); }
  std::uint8_t Reg80() const { return static_cast<std::uint8_t>(sustain << 4 | release); }
  std::uint8_t RegE0() const { return static_cast<std::uint8_t>(wave); }
};

struct Instrument {
  int number = 0;
  std::string name;
  int line = 0;
  Operator modulator, carrier;
  int feedback = 0;
  bool additive = false;
  // Set by a 'regs' line. It then replaces all the named fields, whether they were written before
  // or after it.
  std::optional<std::array<std::uint8_t, 11>> raw;
  bool used = false;

  // The 11 bytes in the order the module stores them, carrier before modulator in each pair. A
  // 'regs' line uses this same order, so its last two bytes are the waveforms.
  std::array<std::uint8_t, 11> Registers() const {
    if (raw) return *raw;
    return {carrier.Reg20(),   modulator.Reg20(), carrier.Reg40(), modulator.Reg40(),
            carrier.Reg60(),   modulator.Reg60(), carrier.Reg80(), modulator.Reg80(),
            static_cast<std::uint8_t>(feedback << 1 | (additive ? 1 : 0)),
            carrier.RegE0(),   modulator.RegE0()};
  }
};

// Octave has a meaning only beside a note and param only beside an effect, so Empty need not look
// at either.
struct Cell {
  std::uint8_t note = 0;    // 0 none, 1-12, 15 key off
  std::uint8_t octave = 0;
  int instrument = 0;       // RAD number, 0 none
  std::uint8_t effect = 0;  // 0 none
  std::uint8_t param = 0;
  bool Empty() const { return note == 0 && instrument == 0 && effect == 0; }
};

using Line = std::array<Cell, kChannels>;

struct Pattern {
  std::string name;
  int line = 0;
  // The map keeps its keys ascending, and PatternBytes relies on this to write lines in the order
  // CheckModule demands.
  std::map<int, Line> lines;  // only lines that were written
  // Only recorded while parsing; ApplyLength acts on it once the whole score is read.
  int length = kLines;
};

struct OrderItem {
  bool jump = false;
  int value = 0;  // pattern index or jump target
  // Jumps can be checked only when the order list is complete, so each item remembers its own line
  // for the message.
  int line = 0;
};

// The cast keeps isspace defined for bytes above 127. A carriage return counts as space, so scores
// with CRLF line ends read the same.
std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::vector<std::string> Split(std::string_view s) {
  std::vector<std::string> out;
  std::istringstream in{std::string(s)};
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// Names must start with a lower case letter. ParseCell depends on this to tell an instrument from
// a note or an effect, which start with a capital or a digit.
bool IsName(const std::string& s) {
  if (s.empty() || !std::islower(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
           c == '_';
  });
}

bool IsDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(),
                                   [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Serves for one Run, since the members are not reset. source_ is only a view, so the score text
// must outlive the object.
class Compiler {
 public:
  Compiler(std::string_view source, std::string file) : source_(source), file_(std::move(file)) {}

  Compiled Run() {
    std::size_t pos = 0;
    int number = 0;
    // The bound is inclusive so that a last line without a newline is handled, and so that an
    // empty score still counts as one line.
    while (pos <= source_.size()) {
      std::size_t end = source_.find('\n', pos);
      if (end == std::string_view::npos) end = source_.size();
      ++number;
      line_ = number;
      std::string_view text = source_.substr(pos, end - pos);
      // A semicolon starts a comment anywhere, so titles, credits and descriptions cannot contain
      // one.
      if (std::size_t c = text.find(';'); c != std::string_view::npos) text = text.substr(0, c);
      HandleLine(text);
      pos = end + 1;
    }
    // Faults found in Finish are reported on the last real line. For a text of one line and its
    // newline the loop runs twice, the second time on nothing, so the count goes back from 2 to 1.
    line_ = source_.ends_with('\n') ? number - 1 : number;
    return Finish();
  }

 private:
  // The block that following lines belong to. A blank or comment line leaves it open; any line
  // that is not one of its own closes it.
  enum class Block { kNone, kInstrument, kPattern };

  [[noreturn]] void Fail(const std::string& message) const { throw CompileError(file_, line_, message); }
  [[noreturn]] void FailAt(int line, const std::string& message) const {
    throw CompileError(file_, line, message);
  }

  // Takes unsigned decimal digits only. The limit of four digits keeps stoi from overflowing, and
  // also refuses long zero-padded forms such as 00007.
  int Number(const std::string& s, int lo, int hi, const char* what) const {
    if (!IsDigits(s) || s.size() > 4) Fail(std::string("expected a number for ") + what + ", got '" + s + "'");
    int v = std::stoi(s);
    if (v < lo || v > hi)
      Fail(std::string(what) + " " + s + " is outside " + std::to_string(lo) + "-" + std::to_string(hi));
    return v;
  }

  // Returns the text as written, so runs of spaces inside a title or description survive, which
  // rejoining the split words would lose.
  std::string RestAfterKeyword(std::string_view text) const {
    std::string t = Trim(text);
    std::size_t sp = t.find_first_of(" \t");
    return sp == std::string::npos ? std::string() : Trim(std::string_view(t).substr(sp));
  }

  // Besides keeping the label plain, this protects the description encoding in Finish, where bytes
  // below 20h stand for line breaks and runs of spaces. A tab inside the text is refused too.
  static void CheckText(const std::string& s, const char* what, const Compiler& c) {
    for (char ch : s) {
      auto u = static_cast<unsigned char>(ch);
      if (u < 0x20 || u > 0x7E) c.Fail(std::string(what) + " must be plain printable ASCII");
    }
  }

  void HandleLine(std::string_view text) {
    std::string trimmed = Trim(text);
    if (trimmed.empty()) return;
    std::vector<std::string> words = Split(trimmed);
    const std::string& key = words[0];

    // Looking at the first two characters lets a bar follow a two-digit number directly, as in
    // "00|C-4". A one-digit number needs a space before its bar.
    if (block_ == Block::kPattern && IsDigits(key.substr(0, std::min<std::size_t>(key.size(), 2)))) {
      PatternRow(trimmed);
      return;
    }
    if (block_ == Block::kInstrument &&
        (key == "connection" || key == "feedback" || key == "modulator" || key == "carrier" || key == "regs")) {
      InstrumentField(words);
      return;
    }
    // From here a row or an instrument field is an unknown directive until a new block is begun.
    block_ = Block::kNone;

    if (key == "title") {
      title_ = RestAfterKeyword(text);
      CheckText(title_, "title", *this);
      // The upper limit also keeps the padding count in Finish from going below zero.
      if (title_.empty() || title_.size() > kTitleWidth) Fail("title must be 1-24 characters");
    } else if (key == "credit") {
      credit_ = RestAfterKeyword(text);
      CheckText(credit_, "credit", *this);
      if (credit_.empty() || credit_.size() > 40) Fail("credit must be 1-40 characters");
    } else if (key == "speed") {
      if (words.size() != 2) Fail("speed takes one number");
      // The speed shares a byte with the flags and has its low five bits, hence 31. Zero is
      // refused, which lets Finish read 0 as "never given".
      speed_ = Number(words[1], 1, 31, "speed");
    } else if (key == "timer") {
      if (words.size() != 2 || (words[1] != "normal" && words[1] != "slow"))
        Fail("timer is 'normal' (50 Hz) or 'slow' (18.2 Hz)");
      slow_ = words[1] == "slow";
    } else if (key == "desc") {
      std::string d = RestAfterKeyword(text);
      CheckText(d, "description", *this);
      description_.push_back(d);
    } else if (key == "columns") {
      if (words.size() < 2 || words.size() > kChannels + 1) Fail("columns names 1-9 channels");
      // Only the number of names is used, as the limit PatternRow puts on rows that come after
      // this line.
      columns_.assign(words.begin() + 1, words.end());
    } else if (key == "instrument") {
      BeginInstrument(words);
    } else if (key == "pattern") {
      BeginPattern(words);
    } else if (key == "order") {
      OrderLine(words);
    } else {
      Fail("unknown directive '" + key + "'");
    }
  }

  void BeginInstrument(const std::vector<std::string>& words) {
    if (words.size() != 3) Fail("instrument takes a number and a name: instrument 1 bass");
    Instrument ins;
    ins.number = Number(words[1], 1, 31, "instrument number");
    ins.name = words[2];
    ins.line = line_;
    if (!IsName(ins.name)) Fail("instrument name '" + ins.name + "' must be lower case letters, digits, _");
    // CheckModule demands ascending numbers, and this also rules out using a number twice. Gaps
    // are allowed.
    if (!instruments_.empty() && ins.number <= instruments_.back().number)
      Fail("instrument numbers must ascend: " + std::to_string(ins.number) + " after " +
           std::to_string(instruments_.back().number));
    for (const Instrument& i : instruments_)
      if (i.name == ins.name) Fail("instrument '" + ins.name + "' defined twice");
    instruments_.push_back(ins);
    block_ = Block::kInstrument;
  }

  // Works on the instrument begun last. Operator lines add up: a second 'modulator' line changes
  // just the fields it names and leaves the others.
  void InstrumentField(const std::vector<std::string>& words) {
    Instrument& ins = instruments_.back();
    const std::string& key = words[0];
    if (key == "regs") {
      if (words.size() != 12) Fail("regs takes 11 hex bytes");
      std::array<std::uint8_t, 11> r{};
      for (std::size_t i = 0; i < 11; ++i) {
        const std::string& w = words[i + 1];
        // Both characters are checked first because stoi alone would also accept a form such as
        // "+5".
        if (w.size() != 2 || !std::isxdigit(static_cast<unsigned char>(w[0])) ||
            !std::isxdigit(static_cast<unsigned char>(w[1])))
          Fail("regs: '" + w + "' is not a hex byte");
        r[i] = static_cast<std::uint8_t>(std::stoi(w, nullptr, 16));
      }
      if (r[9] > 3 || r[10] > 3) Fail("regs: waveforms must be 0-3");
      ins.raw = r;
    } else if (key == "connection") {
      if (words.size() != 2 || (words[1] != "fm" && words[1] != "add")) Fail("connection is 'fm' or 'add'");
      ins.additive = words[1] == "add";
    } else if (key == "feedback") {
      if (words.size() != 2) Fail("feedback takes one number");
      ins.feedback = Number(words[1], 0, 7, "feedback");
    } else {
      Operator& op = key == "modulator" ? ins.modulator : ins.carrier;
      for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        std::size_t eq = w.find('=');
        if (eq == std::string::npos) {
          if (w == "tremolo") op.tremolo = true;
          else if (w == "vibrato") op.vibrato = true;
          else if (w == "sustained") op.sustained = true;
          else if (w == "ksr") op.ksr = true;
          else Fail("unknown operator flag '" + w + "'");
          continue;
        }
        std::string k = w.substr(0, eq), v = w.substr(eq + 1);
        if (k == "mult") op.mult = Number(v, 0, 15, "mult");
        else if (k == "level") op.level = Number(v, 0, 63, "level");
        else if (k == "attack") op.attack = Number(v, 0, 15, "attack");
        else if (k == "decay") op.decay = Number(v, 0, 15, "decay");
        else if (k == "sustain") op.sustain = Number(v, 0, 15, "sustain");
        else if (k == "release") op.release = Number(v, 0, 15, "release");
        else if (k == "wave") op.wave = Number(v, 0, 3, "wave");
        else if (k == "ksl") op.ksl = Number(v, 0, 3, "ksl");
        else Fail("unknown operator field '" + k + "'");
      }
    }
  }

  // The index found here is also the pattern's number in the module, since Finish writes the
  // offset table in order of definition. -1 means no such pattern.
  int FindPattern(const std::string& name) const {
    for (std::size_t i = 0; i < patterns_.size(); ++i)
      if (patterns_[i].name == name) return static_cast<int>(i);
    return -1;
  }

  void BeginPattern(const std::vector<std::string>& words) {
    if (words.size() < 2) Fail("pattern needs a name");
    Pattern p;
    p.name = words[1];
    p.line = line_;
    if (!IsName(p.name)) Fail("pattern name '" + p.name + "' must be lower case letters, digits, _");
    if (FindPattern(p.name) >= 0) Fail("pattern '" + p.name + "' defined twice");
    if (patterns_.size() >= kMaxPatterns) Fail("a module holds at most 32 patterns");
    // Options apply from left to right, and 'from' copies the length as well. So "from a length
    // 32" gives 32 lines, while "length 32 from a" takes the length of a.
    for (std::size_t i = 2; i < words.size(); i += 2) {
      if (i + 1 >= words.size()) Fail("'" + words[i] + "' needs a value");
      if (words[i] == "from") {
        int src = FindPattern(words[i + 1]);
        if (src < 0) Fail("pattern '" + words[i + 1] + "' is not defined (yet)");
        // A copy of the source as it stands now. Breaks that ApplyLength puts in come later, so
        // they are not inherited, and lines past the source's length still are.
        p.lines = patterns_[static_cast<std::size_t>(src)].lines;
        p.length = patterns_[static_cast<std::size_t>(src)].length;
      } else if (words[i] == "length") {
        p.length = Number(words[i + 1], 1, kLines, "pattern length");
      } else {
        Fail("pattern options are 'from NAME' and 'length N'");
      }
    }
    // Added only after its options are read, so a pattern cannot name itself in 'from'.
    patterns_.push_back(std::move(p));
    block_ = Block::kPattern;
    last_row_ = -1;
  }

  // Sees only instruments defined above the row that uses them. Fail does not return, so no value
  // is needed after it.
  int InstrumentNumber(const std::string& name) {
    for (Instrument& i : instruments_)
      if (i.name == name) {
        i.used = true;
        return i.number;
      }
    Fail("instrument '" + name + "' is not defined");
  }

  // Reads one channel's cell, such as "C-4 bass C32". Empty text gives an empty cell. stage holds
  // how far along the order the tokens have come, so a repeated or misplaced token matches no
  // branch and ends in the last Fail.
  Cell ParseCell(const std::string& text, int column) {
    Cell cell;
    std::vector<std::string> tokens = Split(text);
    int stage = 0;  // tokens come as note, instrument, effect, each optional
    std::string where = " in column " + std::to_string(column + 1);
    for (const std::string& t : tokens) {
      // Notes and effects can both be three characters long and start with A-G. The second
      // character decides: '-' or '#' makes a note, a digit an effect.
      if (t.size() == 3 && stage == 0 && (t == "---" || t == "===" ||
                                          (t[0] >= 'A' && t[0] <= 'G' && (t[1] == '-' || t[1] == '#')))) {
        stage = 1;
        // A placeholder for "no note"; it still uses up the note's turn.
        if (t == "---") continue;
        if (t == "===") {
          cell.note = kKeyOff;
          continue;
        }
        static constexpr int kSemitone[] = {9, 11, 0, 2, 4, 5, 7};  // A..G
        // C-4 starts as 0 and becomes note 12 of octave 3 below, while C#4 is note 1 of octave 4
        // and A-4 note 9 of octave 4.
        int s = kSemitone[t[0] - 'A'] + (t[1] == '#' ? 1 : 0);
        if (t[1] == '#' && (t[0] == 'E' || t[0] == 'B')) Fail("bad note '" + t + "'" + where);
        if (!std::isdigit(static_cast<unsigned char>(t[2]))) Fail("bad note '" + t + "'" + where);
        int octave = t[2] - '0';
        // A C sits at the top of the octave below; the other notes count up from C#.
        if (s == 0) {
          octave -= 1;
          s = 12;
        }
        if (octave < 0 || octave > 7) Fail("note '" + t + "' is out of range (C#0 to C-8)" + where);
        cell.note = static_cast<std::uint8_t>(s);
        cell.octave = static_cast<std::uint8_t>(octave);
      } else if (IsName(t) && stage <= 1) {
        stage = 2;
        cell.instrument = InstrumentNumber(t);
      } else if (t.size() == 3 && stage <= 2 && std::isxdigit(static_cast<unsigned char>(t[0])) &&
                 !std::islower(static_cast<unsigned char>(t[0])) && std::isdigit(static_cast<unsigned char>(t[1])) &&
                 std::isdigit(static_cast<unsigned char>(t[2]))) {
        stage = 3;
        // The effect is one hex digit but its parameter is two decimal digits: D32 is effect 13
        // with parameter 32, not 32h.
        int e = std::stoi(t.substr(0, 1), nullptr, 16);
        int p = std::stoi(t.substr(1));
        if (e == 0) Fail("effect 0 means none; leave the effect out" + where);
        if (e == 0xD && p >= kLines) Fail("break line must be below 64" + where);
        if (e == 0xF && p == 0) Fail("speed 0 is not allowed" + where);
        if (e == 0xC && p > 64) Fail("volume is 0-64" + where);
        cell.effect = static_cast<std::uint8_t>(e);
        cell.param = static_cast<std::uint8_t>(p);
      } else {
        Fail("cannot read '" + t + "'" + where + " (expected note, instrument, effect in that order)");
      }
    }
    return cell;
  }

  // Reads "number | cell | cell ...". A number with no cells is a valid row of silence, which is
  // how a derived pattern clears a line it inherited.
  void PatternRow(const std::string& text) {
    Pattern& p = patterns_.back();
    std::size_t bar = text.find('|');
    std::string head = Trim(text.substr(0, bar));
    int number = Number(head, 0, kLines - 1, "line number");
    // This compares with rows written in this block only; last_row_ starts at -1, so lines taken
    // over by 'from' do not count and may be replaced.
    if (number <= last_row_) Fail("line numbers must ascend within a pattern");
    last_row_ = number;
    Line line{};
    int column = 0;
    while (bar != std::string::npos) {
      std::size_t next = text.find('|', bar + 1);
      std::string cell = text.substr(bar + 1, next == std::string::npos ? std::string::npos : next - bar - 1);
      // A closing bar after the ninth cell makes an empty tenth piece, which is let through; only
      // text there is a fault.
      if (column >= kChannels) {
        if (!Trim(cell).empty()) Fail("more than 9 channel columns");
      } else {
        int limit = columns_.empty() ? kChannels : static_cast<int>(columns_.size());
        if (column >= limit && !Trim(cell).empty())
          Fail("column " + std::to_string(column + 1) + " is beyond the declared columns");
        line[static_cast<std::size_t>(column)] = ParseCell(cell, column);
      }
      ++column;
      bar = next;
    }
    p.lines[number] = line;  // a row replaces the whole line, also one inherited with 'from'
  }

  // Several order lines join into one list. "verse*4 @2" adds four positions of verse and then a
  // jump to position 2, counted from 0.
  void OrderLine(const std::vector<std::string>& words) {
    for (std::size_t i = 1; i < words.size(); ++i) {
      const std::string& w = words[i];
      if (w[0] == '@') {
        OrderItem item{true, Number(w.substr(1), 0, kMaxOrders - 1, "jump position"), line_};
        order_.push_back(item);
        continue;
      }
      std::string name = w;
      int repeat = 1;
      if (std::size_t star = w.find('*'); star != std::string::npos) {
        name = w.substr(0, star);
        repeat = Number(w.substr(star + 1), 1, kMaxOrders, "repeat count");
      }
      int index = FindPattern(name);
      if (index < 0) Fail("pattern '" + name + "' is not defined");
      for (int r = 0; r < repeat; ++r) order_.push_back({false, index, line_});
    }
    // Checked once the line is expanded. One repeat adds at most 128 entries, so the list cannot
    // grow far before this stops it.
    if (order_.size() > kMaxOrders) Fail("the order list holds at most 128 positions");
  }

  // Lines actually played in a pattern and the speed they leave behind.
  double PlaySeconds() const {
    // A line lasts speed ticks. At speed 6 and 50 ticks a second, 64 lines take 64 * 6 / 50 = 7.68
    // seconds.
    double tick = slow_ ? 1.0 / 18.2 : 1.0 / 50.0;
    int speed = speed_;
    double seconds = 0;
    std::vector<bool> seen(order_.size(), false);
    std::size_t pos = 0;
    int start = 0;
    for (int guard = 0; guard < 100000; ++guard) {
      // One step is enough, because Finish has refused jumps that lead to jumps. It has also
      // checked that the target exists.
      if (order_[pos].jump) pos = static_cast<std::size_t>(order_[pos].value);
      // Each pass marks a new position, so the walk ends after at most as many passes as the list
      // has entries. For the order "a b @1" it counts a and b once, then stops on reaching b
      // again.
      if (seen[pos]) break;
      seen[pos] = true;
      const Pattern& p = patterns_[static_cast<std::size_t>(order_[pos].value)];
      int next_start = 0;
      bool broke = false;
      for (int l = start; l < kLines && !broke; ++l) {
        auto it = p.lines.find(l);
        if (it != p.lines.end())
          for (const Cell& c : it->second) {
            // The new speed already counts for the line it stands on, and carries over into later
            // patterns.
            if (c.effect == 0xF) speed = c.param;
            if (c.effect == 0xD) {
              broke = true;
              next_start = c.param;
            }
          }
        // The line holding a break is played too, so its time is added before the loop ends. The
        // next pattern then starts at the break's parameter.
        seconds += speed * tick;
      }
      start = next_start;
      pos = (pos + 1) % order_.size();
    }
    return seconds;
  }

  // Packs a pattern into line groups. The groups hold pointers to the cells of p, so p must stay
  // unchanged while this runs. A pattern with nothing in it gives no bytes.
  std::vector<std::uint8_t> PatternBytes(const Pattern& p) const {
    std::vector<std::uint8_t> out;
    std::vector<std::pair<int, std::vector<const Cell*>>> groups;
    std::vector<std::pair<int, int>> channels;
    for (const auto& [number, line] : p.lines) {
      std::vector<const Cell*> cells;
      for (const Cell& c : line) cells.push_back(c.Empty() ? nullptr : &c);
      // Wholly empty lines are left out: a line byte must be followed by at least one entry, since
      // the end of the line is marked on its last entry.
      if (std::any_of(cells.begin(), cells.end(), [](const Cell* c) { return c != nullptr; }))
        groups.emplace_back(number, cells);
    }
    for (std::size_t g = 0; g < groups.size(); ++g) {
      // Bit 7 marks the pattern's last line, so the length is stored nowhere else.
      out.push_back(static_cast<std::uint8_t>(groups[g].first | (g + 1 == groups.size() ? 0x80 : 0)));
      const auto& cells = groups[g].second;
      int last = 0;
      for (int ch = 0; ch < kChannels; ++ch)
        if (cells[static_cast<std::size_t>(ch)]) last = ch;
      for (int ch = 0; ch < kChannels; ++ch) {
        const Cell* c = cells[static_cast<std::size_t>(ch)];
        if (!c) continue;
        out.push_back(static_cast<std::uint8_t>(ch | (ch == last ? 0x80 : 0)));
        // An instrument number has five bits: the highest goes into bit 7 here and the other four
        // into the next byte. Instrument 17 playing C-4 gives BCh and 10h.
        out.push_back(static_cast<std::uint8_t>((c->instrument & 0x10 ? 0x80 : 0) | c->octave << 4 | c->note));
        out.push_back(static_cast<std::uint8_t>((c->instrument & 0x0F) << 4 | c->effect));
        // The parameter byte exists only when the effect is not 0, and CheckModule uses the same
        // test to know whether to skip one.
        if (c->effect) out.push_back(c->param);
      }
    }
    return out;
  }

  // A shortened pattern ends with a break on its last line, in the first
  // channel that has no effect there.
  void ApplyLength(Pattern& p) const {
    if (p.length == kLines) return;
    for (auto it = p.lines.begin(); it != p.lines.end();)
      it = it->first >= p.length ? p.lines.erase(it) : std::next(it);
    Line& line = p.lines[p.length - 1];
    for (Cell& c : line)
      if (c.effect == 0) {
        c.effect = 0xD;
        c.param = 0;
        return;
      }
    FailAt(p.line, "pattern '" + p.name + "': no free effect column on its last line for the break");
  }

  // Whole-score checks come first, since the writing and PlaySeconds below rely on them, for
  // instance on an order list that is not empty.
  Compiled Finish() {
    if (title_.empty()) Fail("the score has no title");
    if (credit_.empty()) Fail("the score has no credit");
    if (speed_ == 0) Fail("the score has no speed");
    if (order_.empty()) Fail("the order list is empty");
    for (std::size_t i = 0; i < order_.size(); ++i) {
      const OrderItem& o = order_[i];
      if (!o.jump) continue;
      // Position 0 must be a pattern because play starts there.
      if (i == 0) FailAt(o.line, "the order list cannot start with a jump");
      if (static_cast<std::size_t>(o.value) >= order_.size())
        FailAt(o.line, "jump to position " + std::to_string(o.value) + " beyond the order list");
      if (order_[static_cast<std::size_t>(o.value)].jump) FailAt(o.line, "jump to another jump");
    }
    // Has to come before both PatternBytes and PlaySeconds, which see a shortened pattern only
    // through its break.
    for (Pattern& p : patterns_) ApplyLength(p);

    std::vector<std::uint8_t> m;
    m.reserve(4096);
    m.insert(m.end(), kSignature.begin(), kSignature.end());
    m.push_back(0x10);
    // Bit 7 says a description follows, bit 6 selects the slow timer, and the rest is the speed:
    // speed 6 with a description gives 86h.
    m.push_back(static_cast<std::uint8_t>((description_.empty() ? 0 : 0x80) | (slow_ ? 0x40 : 0) | speed_));
    if (!description_.empty()) {
      for (std::size_t l = 0; l < description_.size(); ++l) {
        if (l) m.push_back(0x01);
        const std::string& d = description_[l];
        for (std::size_t i = 0; i < d.size();) {
          // Two to 31 spaces become one byte holding their count, so 40 spaces are written as 31
          // and 9. A single space is written as itself, because byte 1 already means a new line.
          std::size_t run = 0;
          while (i + run < d.size() && d[i + run] == ' ' && run < 31) ++run;
          if (run >= 2) {
            m.push_back(static_cast<std::uint8_t>(run));
            i += run;
          } else {
            m.push_back(static_cast<std::uint8_t>(d[i]));
            ++i;
          }
        }
      }
      m.push_back(0x00);
    }
    for (const Instrument& ins : instruments_) {
      m.push_back(static_cast<std::uint8_t>(ins.number));
      for (std::uint8_t r : ins.Registers()) m.push_back(r);
    }
    // A zero where an instrument number would stand ends the list, which is why numbers start at
    // 1.
    m.push_back(0x00);
    m.push_back(static_cast<std::uint8_t>(order_.size()));
    // A jump to position 5 is written as 85h.
    for (const OrderItem& o : order_) m.push_back(static_cast<std::uint8_t>(o.jump ? 0x80 | o.value : o.value));
    std::size_t table = m.size();
    // The table is reserved as zeros and filled in as each pattern's start becomes known. Entries
    // past the last pattern stay 0.
    m.resize(m.size() + 2 * kMaxPatterns, 0);
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
      std::vector<std::uint8_t> data = PatternBytes(patterns_[i]);
      if (data.empty()) continue;  // offset 0 plays as empty lines
      // Only the start must fit the 16-bit offset; the data of the last pattern may run past that
      // mark.
      if (m.size() > 0xFFFF) FailAt(patterns_[i].line, "pattern data starts beyond 64 KiB");
      // Offsets count from the start of the module, low byte first: 1234h is stored as 34h 12h.
      m[table + 2 * i] = static_cast<std::uint8_t>(m.size() & 0xFF);
      m[table + 2 * i + 1] = static_cast<std::uint8_t>(m.size() >> 8);
      m.insert(m.end(), data.begin(), data.end());
    }

    Compiled out;
    out.module = std::move(m);
    // The padding puts the dot in the same column for every title: 4 spaces and 24 characters come
    // before it.
    std::string head = "    " + title_ + std::string(kTitleWidth - title_.size(), ' ');
    out.label.assign(head.begin(), head.end());
    out.label.push_back(kMiddleDot);
    out.label.push_back(' ');
    out.label.insert(out.label.end(), credit_.begin(), credit_.end());
    out.label.push_back(' ');
    out.seconds = PlaySeconds();

    // A fault here lies in the writer and not in the score, so the message says so.
    std::string check = CheckModule(out.module);
    if (!check.empty()) Fail("internal: produced a malformed module: " + check);
    return out;
  }

  std::string_view source_;
  std::string file_;
  // The line that Fail reports. Run sets it before each line is handled.
  int line_ = 0;
  Block block_ = Block::kNone;
  std::string title_, credit_;
  int speed_ = 0;
  bool slow_ = false;
  std::vector<std::string> description_;
  std::vector<std::string> columns_;
  std::vector<Instrument> instruments_;
  std::vector<Pattern> patterns_;
  std::vector<OrderItem> order_;
  int last_row_ = -1;
};

}  // namespace

Compiled Compile(std::string_view source, const std::string& file) { return Compiler(source, file).Run(); }

// Walks the bytes in file order, testing the bounds before each read so that a cut-off module
// gives a message and not a read past the end.
std::string CheckModule(std::span<const std::uint8_t> m) {
  std::size_t pos = 0;
  auto at = [&](std::size_t p, const std::string& what) { return "byte " + std::to_string(p) + ": " + what; };
  // The size test comes first and also covers the version and flag bytes read next.
  if (m.size() < 18 || !std::equal(kSignature.begin(), kSignature.end(), m.begin())) return at(0, "no signature");
  if (m[16] != 0x10) return at(16, "version is not 10h");
  std::uint8_t flags = m[17];
  if (flags & 0x20) return at(17, "flag bit 5 is set");
  pos = 18;
  if (flags & 0x80) {
    while (pos < m.size() && m[pos] != 0) ++pos;
    if (pos >= m.size()) return at(pos, "description does not end");
    ++pos;
  }
  std::set<int> defined;
  int last = 0;
  for (;;) {
    if (pos >= m.size()) return at(pos, "instrument list does not end");
    int n = m[pos];
    if (n == 0) break;
    // Comparing with the previous number catches duplicates as well as wrong order.
    if (n > 31 || n <= last) return at(pos, "instrument number out of order");
    if (pos + 12 > m.size()) return at(pos, "instrument record cut short");
    // A record is the number and 11 register bytes, so the two waveforms are its bytes 10 and 11.
    if (m[pos + 10] > 3 || m[pos + 11] > 3) return at(pos, "waveform above 3");
    defined.insert(n);
    last = n;
    pos += 12;
  }
  ++pos;
  if (pos >= m.size()) return at(pos, "no order list");
  std::size_t length = m[pos++];
  if (length < 1 || length > kMaxOrders) return at(pos - 1, "order list length not 1-128");
  // Covers the order list and the whole table at once, so the loops over both need no further
  // bounds tests.
  if (pos + length + 2 * kMaxPatterns > m.size()) return at(pos, "order list or pattern table cut short");
  std::vector<std::uint8_t> order(m.begin() + static_cast<std::ptrdiff_t>(pos),
                                  m.begin() + static_cast<std::ptrdiff_t>(pos + length));
  for (std::size_t i = 0; i < length; ++i) {
    std::uint8_t o = order[i];
    if (o & 0x80) {
      std::size_t target = o & 0x7F;
      // The same three rules Finish applies: no jump first, none past the end, none onto another
      // jump.
      if (i == 0 || target >= length || (order[target] & 0x80)) return at(pos + i, "bad jump marker");
    } else if (o >= kMaxPatterns) {
      return at(pos + i, "pattern number above 31");
    }
  }
  pos += length;
  std::size_t table = pos;
  for (int p = 0; p < kMaxPatterns; ++p) {
    std::size_t off = m[table + 2 * static_cast<std::size_t>(p)] |
                      static_cast<std::size_t>(m[table + 2 * static_cast<std::size_t>(p) + 1]) << 8;
    // Zero means a pattern without data. It is accepted even when the order list plays it.
    if (off == 0) continue;
    // Data can begin only after the table's 64 bytes.
    if (off < table + 2 * kMaxPatterns || off >= m.size()) return at(table + 2 * static_cast<std::size_t>(p), "pattern offset outside the data");
    std::size_t q = off;
    int previous = -1;
    for (;;) {
      if (q >= m.size()) return at(q, "pattern " + std::to_string(p) + " runs off the end");
      std::uint8_t lb = m[q++];
      int line = lb & 0x3F;
      if (lb & 0x40) return at(q - 1, "line byte bit 6 set");
      if (line <= previous) return at(q - 1, "lines out of order");
      previous = line;
      for (;;) {
        // One test for the three fixed bytes of an entry; the parameter, if there is one, is
        // tested separately.
        if (q + 3 > m.size()) return at(q, "entry cut short");
        std::uint8_t cb = m[q], nb = m[q + 1], ib = m[q + 2];
        if ((cb & 0x0F) >= kChannels || (cb & 0x70)) return at(q, "bad channel byte");
        int note = nb & 0x0F;
        if (note > 12 && note != kKeyOff) return at(q + 1, "bad note");
        // Joins the two parts of the number again: bit 7 of the note byte is worth 16. Zero means
        // no instrument and needs no definition.
        int ins = (nb & 0x80 ? 16 : 0) | ib >> 4;
        if (ins && !defined.count(ins)) return at(q + 2, "instrument " + std::to_string(ins) + " not defined");
        q += 3;
        if (ib & 0x0F) {
          if (q >= m.size()) return at(q, "parameter missing");
          if (m[q] > 99) return at(q, "parameter above 99");
          ++q;
        }
        if (cb & 0x80) break;
      }
      if (lb & 0x80) break;
    }
  }
  return "";
}

}  // namespace radc
