// A terminal played on the master side of a pseudo-terminal: it answers the
// host's queries as a real one of a given kind does, keeps its colour table,
// its modes and its size as that kind does, records everything the host
// writes, and types keys once a text has reached it.
//
// It is also the host's clock. Time is virtual: whenever the host sleeps the
// terminal first takes in all the host has written (a marker written behind
// it on the slave comes back through the master), answers, types what is
// due, and waits until those bytes can be read on the slave; only then does
// the clock move, straight to the host's deadline or the terminal's next
// action. So a run gives the same bytes and the same times every time, and
// what a test says about time is a fact of virtual time.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/term/key_decoder.h"
#include "host/term/tty_clock.h"
#include "host/term/tty_host.h"
#include "pc/pc.h"

namespace term_test {

// How a kind of terminal treats the colour table, its modes and its size.
struct Kind {
  const char* name;
  bool answersPalette = true;
  const char* ending = "\x1b\\";  // what ends its answers
  enum Sets { AllPairs, FirstPairOnly, IgnoresChanges } sets = AllPairs;
  // The Alt modes (1036, 1039) as it starts, and how it answers DECRQM for
  // them: 1 set, 2 reset, 0 "not recognized"; -1 it does not answer.
  int metaSendsEscape = -1, altSendsEscape = -1;
  const char* version = nullptr;  // its XTVERSION answer
  // Its default foreground and background are entries 0 and 7 of the table
  // until they are set on their own (mlterm).
  bool defaultsFollowTable = false;
  bool resizes = false;  // takes a size from CSI 8 ; rows ; cols t
  // Answers a status request (CSI 5 n) this long after it came, as over a
  // slow link; -1: never.
  int statusAnswerUs = -1;
};

inline const Kind kXterm{.name = "xterm", .metaSendsEscape = 2, .altSendsEscape = 2, .version = "XTerm(379)"};
inline const Kind kUrxvt{.name = "urxvt", .ending = "\x1b", .resizes = true};
inline const Kind kSt{.name = "st", .ending = "\x07", .sets = Kind::FirstPairOnly};
inline const Kind kKonsole{.name = "konsole", .sets = Kind::IgnoresChanges};
// Konsole 22.12 answers a change as made, yet draws in its own colours.
inline const Kind kKonsole22{.name = "konsole 22.12", .ending = "\x07", .version = "Konsole 22.12.3"};
inline const Kind kMlterm{.name = "mlterm",
                          .metaSendsEscape = 2,
                          .altSendsEscape = 0,
                          .defaultsFollowTable = true,
                          .resizes = true};
inline const Kind kNoPalette{.name = "no palette", .answersPalette = false};

class FakeTerminal : public host::term::TtyClock {
 public:
  explicit FakeTerminal(const Kind& kind, int cols = 80, int rows = 25) : kind_(kind) {
    EXPECT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    Resize(cols, rows);
    for (int i = 0; i < 16; ++i) table_[static_cast<std::size_t>(i)] = kUser[i];
    if (kind.metaSendsEscape == 1) modes_[1036] = true;
    modes_[25] = true;  // the cursor shows
    if (kind.altSendsEscape == 1) modes_[1039] = true;
    backgrounds_.push_back(DefaultBg());
    reader_ = std::thread([this] { Drain(); });
  }
  ~FakeTerminal() override {
    Stop();
    if (readOnly_ >= 0) ::close(readOnly_);
    ::close(master_);
    ::close(slave_);
  }
  FakeTerminal(const FakeTerminal&) = delete;
  FakeTerminal& operator=(const FakeTerminal&) = delete;

  int Slave() const { return slave_; }
  // The slave opened once more, for reading only (as `< /dev/tty` gives it).
  int ReadOnlySlave() {
    if (readOnly_ < 0) readOnly_ = ::open(::ptsname(master_), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    return readOnly_;
  }
  void Resize(int cols, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &ws);
  }
  // Columns and rows, as the host has left them.
  std::pair<int, int> Size() {
    TakeIn();
    return CurrentSize();
  }

  // What the host has written so far, and the state it has left the
  // terminal in.
  const std::string& Output() {
    TakeIn();
    return output_;
  }
  const std::array<std::uint32_t, 16>& Table() {
    TakeIn();
    return table_;
  }
  // A private mode as the host last set it (DECSET, DECRST).
  bool Mode(int mode) {
    TakeIn();
    return IsSet(mode);
  }
  // Every default background the terminal has shown, the first at start.
  const std::vector<std::uint32_t>& Backgrounds() {
    TakeIn();
    return backgrounds_;
  }
  // Status requests seen and not answered yet.
  std::size_t AnswersToCome() const { return lateAnswers_.size(); }
  // How much of Output() had come when each resize took place.
  const std::vector<std::size_t>& Resizes() const { return resizes_; }

  // Actions, each in its turn once the one before has been done: keys typed
  // once a text has reached the screen (looked for from where the text of
  // the action before was seen), and keys or a resize some time after the
  // action before (or after now, for the first).
  void TypeOnceShown(std::string text, std::string keys) { Add({.when = std::move(text), .keys = std::move(keys)}); }
  void TypeAfter(std::uint64_t us, std::string keys) { Add({.afterUs = us, .keys = std::move(keys)}); }
  // The window takes a new size and SIGWINCH goes to the process (with the
  // host's handlers installed, it wakes the host).
  void ResizeAfter(std::uint64_t us, int cols, int rows) { Add({.afterUs = us, .cols = cols, .rows = rows}); }

  // Takes in whatever the host wrote and stops.
  std::string Finish() {
    TakeIn();
    Stop();
    return output_;
  }

  // --- TtyClock
  std::uint64_t NowUs() override { return nowUs_; }
  void Sleep(pollfd* fds, int count, std::uint64_t us) override {
    Step();
    if (::poll(fds, static_cast<nfds_t>(count), 0) > 0 || us == 0) return;
    std::uint64_t until = us == pc::kForever ? pc::kForever : nowUs_ + us;
    until = std::min(until, NextActionUs());
    // Nothing will ever come: time runs on to where the terminal gives up.
    if (until == pc::kForever) until = std::max(nowUs_, kStartUs + kGiveUpUs);
    nowUs_ = until;
  }
  // Virtual time since the terminal was made.
  std::uint64_t ElapsedUs() const { return nowUs_ - kStartUs; }

  static constexpr std::uint32_t kUser[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd,
                                              0x00cdcd, 0xe5e5e5, 0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00,
                                              0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
  // The default colours of a terminal whose defaults are its own.
  static constexpr std::uint32_t kUserFg = 0x000000, kUserBg = 0xffffff;

 private:
  static constexpr std::uint64_t kStartUs = 1'000'000'000;
  // Should the host never take what is typed, the break key ends the
  // program after this much virtual time so the test fails, not hangs.
  static constexpr std::uint64_t kGiveUpUs = 600'000'000;
  static constexpr std::string_view kMarker = "\x1b_fake-terminal\x1b\\";

  struct Action {
    std::string when{};
    std::uint64_t afterUs = 0;
    std::string keys{};
    int cols = 0, rows = 0;
    bool due = false;  // its text was seen (or it needs none): it acts at dueUs
    std::uint64_t dueUs = 0;
  };

  const Kind kind_;
  int master_ = -1, slave_ = -1, readOnly_ = -1;
  std::uint64_t nowUs_ = kStartUs;
  bool gaveUp_ = false;
  // Bytes read from the master, not yet taken in (the reader thread's).
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string incoming_;
  std::atomic<bool> done_{false};
  std::thread reader_;
  // The rest is the host thread's.
  std::string output_;
  std::size_t parsed_ = 0, seenUpTo_ = 0;
  std::string outbox_;
  std::deque<Action> actions_;
  std::deque<std::pair<std::uint64_t, std::string>> lateAnswers_;  // when, what
  bool keypad_ = false;  // DECKPAM: the keypad transmits
  std::map<int, bool> modes_;
  std::array<std::uint32_t, 16> table_{};
  bool fgSet_ = false, bgSet_ = false;
  std::uint32_t fg_ = kUserFg, bg_ = kUserBg;
  std::vector<std::uint32_t> backgrounds_;
  std::vector<std::size_t> resizes_;

  void Stop() {
    done_ = true;
    if (reader_.joinable()) reader_.join();
  }
  void Drain() {
    while (!done_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      incoming_.append(buf, static_cast<std::size_t>(n));
      arrived_.notify_all();
    }
  }
  // Takes in everything written to the slave so far: the marker written now
  // comes through behind it.
  void Sync() {
    if (done_) return;
    [[maybe_unused]] const ssize_t w = ::write(slave_, kMarker.data(), kMarker.size());
    std::unique_lock<std::mutex> lock(mutex_);
    std::size_t at = std::string::npos;
    const bool seen = arrived_.wait_for(lock, std::chrono::seconds(10), [&] {
      at = incoming_.find(kMarker);
      return at != std::string::npos;
    });
    if (!seen) {
      ADD_FAILURE() << "the terminal's marker never came back";
      return;
    }
    output_.append(incoming_, 0, at);
    incoming_.erase(0, at + kMarker.size());
  }

  void Add(Action a) {
    if (actions_.empty() && a.when.empty()) {
      a.due = true;
      a.dueUs = nowUs_ + a.afterUs;
    }
    actions_.push_back(std::move(a));
  }
  std::uint64_t NextActionUs() const {
    const std::uint64_t answer = lateAnswers_.empty() ? pc::kForever : lateAnswers_.front().first;
    return std::min(answer, !actions_.empty() && actions_.front().due ? actions_.front().dueUs : pc::kForever);
  }

  std::pair<int, int> CurrentSize() const {
    winsize ws{};
    ::ioctl(master_, TIOCGWINSZ, &ws);
    return {ws.ws_col, ws.ws_row};
  }
  bool IsSet(int mode) const {
    const auto it = modes_.find(mode);
    return it != modes_.end() && it->second;
  }
  void TakeIn() {
    Sync();
    Interpret();
  }

  void Step() {
    TakeIn();
    while (!lateAnswers_.empty() && lateAnswers_.front().first <= nowUs_) {
      outbox_ += lateAnswers_.front().second;
      lateAnswers_.pop_front();
    }
    while (!actions_.empty()) {
      Action& a = actions_.front();
      if (!a.due) {
        const std::size_t at = output_.find(a.when, seenUpTo_);
        if (at == std::string::npos) break;
        seenUpTo_ = at + a.when.size();
        a.due = true;
        a.dueUs = nowUs_ + a.afterUs;
      }
      if (nowUs_ < a.dueUs) break;
      outbox_ += Keys(a.keys);
      if (a.cols > 0) TakeSize(a.cols, a.rows);
      actions_.pop_front();
      if (!actions_.empty() && actions_.front().when.empty()) {
        actions_.front().due = true;
        actions_.front().dueUs = nowUs_ + actions_.front().afterUs;
      }
    }
    if (nowUs_ - kStartUs >= kGiveUpUs) {
      if (!gaveUp_) ADD_FAILURE() << "the host did not take what was typed in " << kGiveUpUs / 1'000'000 << " s";
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));  // it does not end: no busy wait
      gaveUp_ = true;
      actions_.clear();
      outbox_ += "\x03";
    }
    Deliver();
  }

  // Sends what the line discipline has room for and waits until the host
  // can read all of it, so the host never sleeps past bytes on their way.
  void Deliver() {
    if (outbox_.empty()) return;
    int before = 0;
    ::ioctl(slave_, FIONREAD, &before);
    const std::size_t room = before < 2048 ? static_cast<std::size_t>(2048 - before) : 0;
    const std::size_t n = std::min(room, outbox_.size());
    if (n == 0) return;
    [[maybe_unused]] const ssize_t w = ::write(master_, outbox_.data(), n);
    outbox_.erase(0, n);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int queued = 0; std::chrono::steady_clock::now() < deadline;) {
      ::ioctl(slave_, FIONREAD, &queued);
      if (queued >= before + static_cast<int>(n)) return;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }

  void TakeSize(int cols, int rows) {
    Resize(cols, rows);
    resizes_.push_back(output_.size());
    ::raise(SIGWINCH);
  }

  std::uint32_t DefaultBg() const { return bgSet_ || !kind_.defaultsFollowTable ? bg_ : table_[7]; }
  std::uint32_t DefaultFg() const { return fgSet_ || !kind_.defaultsFollowTable ? fg_ : table_[0]; }
  void NoteBackground() {
    if (DefaultBg() != backgrounds_.back()) backgrounds_.push_back(DefaultBg());
  }

  static std::string ColourText(std::uint32_t rgb) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "rgb:%02x%02x/%02x%02x/%02x%02x", rgb >> 16, rgb >> 16, (rgb >> 8) & 255,
                  (rgb >> 8) & 255, rgb & 255, rgb & 255);
    return buf;
  }

  // Acts on the complete sequences written since last time; the answers go
  // out in order, as a terminal sends them. An OSC string ends at BEL or ST
  // and is dropped at CAN or SUB; anything else, an Esc included, is part
  // of it, as in terminals that swallow what follows an unfinished string.
  void Interpret() {
    while (parsed_ < output_.size()) {
      if (output_[parsed_] != '\x1b') {
        ++parsed_;
        continue;
      }
      const std::size_t len = Sequence(parsed_);
      if (len == 0) break;  // not complete yet
      parsed_ += len;
    }
  }

  std::size_t Sequence(std::size_t at) {
    const std::string& o = output_;
    if (at + 1 >= o.size()) return 0;
    const char type = o[at + 1];
    if (type == ']' || type == '_' || type == 'P') {
      for (std::size_t j = at + 2; j < o.size(); ++j) {
        if (o[j] == '\x18' || o[j] == '\x1a') return j + 1 - at;
        if (o[j] == '\a' || (o[j] == '\x1b' && j + 1 < o.size() && o[j + 1] == '\\')) {
          if (type == ']') Osc(o.substr(at + 2, j - at - 2));
          return (o[j] == '\a' ? j + 1 : j + 2) - at;
        }
      }
      return 0;
    }
    if (type == '[') {
      std::size_t j = at + 2;
      char priv = 0;
      if (j < o.size() && o[j] >= 0x3C && o[j] <= 0x3F) priv = o[j++];
      std::vector<int> params(1, 0);
      for (; j < o.size() && o[j] >= 0x30 && o[j] <= 0x3F; ++j) {
        if (o[j] == ';') params.push_back(0);
        else if (o[j] >= '0' && o[j] <= '9') params.back() = params.back() * 10 + (o[j] - '0');
      }
      std::string inter;
      for (; j < o.size() && o[j] >= 0x20 && o[j] <= 0x2F; ++j) inter += o[j];
      if (j >= o.size()) return 0;
      if (o[j] == '\x18' || o[j] == '\x1a') return j + 1 - at;
      if (o[j] == '\x1b') return j - at;  // broken off by a new sequence
      Csi(priv, params, inter, o[j]);
      return j + 1 - at;
    }
    if (type == '\x1b') return 1;  // starts afresh
    if (type == '=' || type == '>') keypad_ = type == '=';
    if (type == '(' || type == ')') return at + 2 < o.size() ? 3 : 0;
    return 2;
  }

  void Csi(char priv, const std::vector<int>& p, const std::string& inter, char final) {
    std::string& reply = outbox_;
    if (priv == '?' && inter.empty() && (final == 'h' || final == 'l')) {
      for (int m : p) modes_[m] = final == 'h';
    } else if (priv == '?' && inter == "$" && final == 'p') {
      const int mode = p[0];
      const int start = mode == 1036 ? kind_.metaSendsEscape : mode == 1039 ? kind_.altSendsEscape : -1;
      if (mode == 2026) reply += "\x1b[?2026;2$y";
      else if (start == 0) reply += "\x1b[?" + std::to_string(mode) + ";0$y";
      else if (start > 0) reply += "\x1b[?" + std::to_string(mode) + (IsSet(mode) ? ";1$y" : ";2$y");
    } else if (priv == '>' && final == 'q') {
      if (kind_.version) reply += std::string("\x1bP>|") + kind_.version + "\x1b\\";
    } else if (priv == 0 && inter.empty() && final == 'n' && p[0] == 5) {
      if (kind_.statusAnswerUs >= 0) lateAnswers_.emplace_back(nowUs_ + static_cast<std::uint64_t>(kind_.statusAnswerUs), "\x1b[0n");
    } else if (priv == 0 && inter.empty() && final == 'c') {
      reply += "\x1b[?62;22c";
    } else if (priv == 0 && inter.empty() && final == 't') {
      if (p[0] == 8 && kind_.resizes && p.size() == 3) {
        const auto [cols, rows] = CurrentSize();
        TakeSize(p[2] > 0 ? p[2] : cols, p[1] > 0 ? p[1] : rows);
      }
    }
  }

  // What the terminal sends for a key: st's Delete and Insert depend on
  // whether the keypad transmits.
  std::string Keys(const std::string& keys) const {
    if (keys == "<Delete>") return keypad_ ? "\x1b[3~" : "\x1b[P";
    if (keys == "<Insert>") return keypad_ ? "\x1b[2~" : "\x1b[4h";
    return keys;
  }

  void Osc(const std::string& body) {
    std::string& reply = outbox_;
    for (const int which : {10, 11}) {
      const std::string prefix = std::to_string(which) + ";";
      if (body.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string text = body.substr(prefix.size());
      if (text == "?") {
        if (kind_.answersPalette)
          reply += "\x1b]" + prefix + ColourText(which == 10 ? DefaultFg() : DefaultBg()) + kind_.ending;
      } else if (const auto rgb = host::term::ParseColourText(text)) {
        (which == 10 ? fg_ : bg_) = *rgb;
        (which == 10 ? fgSet_ : bgSet_) = true;
        NoteBackground();
      }
      return;
    }
    if (body.compare(0, 2, "4;") != 0) return;
    // index;colour pairs
    std::size_t at = 2;
    bool first = true;
    while (at < body.size()) {
      const std::size_t semi = body.find(';', at);
      if (semi == std::string::npos) break;
      const int index = std::atoi(body.substr(at, semi - at).c_str());
      std::size_t next = body.find(';', semi + 1);
      const std::string text = body.substr(semi + 1, next == std::string::npos ? next : next - semi - 1);
      if (index >= 0 && index < 16) {
        auto& entry = table_[static_cast<std::size_t>(index)];
        if (text == "?") {
          if (kind_.answersPalette) reply += "\x1b]4;" + std::to_string(index) + ";" + ColourText(entry) + kind_.ending;
        } else if (kind_.sets == Kind::AllPairs || (kind_.sets == Kind::FirstPairOnly && first)) {
          if (const auto rgb = host::term::ParseColourText(text)) entry = *rgb;
        } else if (kind_.sets == Kind::FirstPairOnly) {
          entry = 0;  // as st leaves them
        }
      }
      first = false;
      at = next == std::string::npos ? body.size() : next + 1;
    }
    NoteBackground();
  }
};

// A host on a fake terminal: its slave for input and output, its virtual
// clock; the test process keeps its own signal handlers, no sound, 24-bit
// colour.
inline host::term::TtyConfig HostConfig(FakeTerminal& term) {
  host::term::TtyConfig c;
  c.inFd = c.outFd = term.Slave();
  c.clock = &term;
  c.signals = false;
  c.sound = false;
  c.colour = host::term::ColourMode::Direct24;
  return c;
}

}  // namespace term_test
