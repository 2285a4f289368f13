#include "fuzz/program_harness.h"

#include <array>
#include <string>
#include <system_error>

#include "form/question_table.h"
#include "host/headless/headless.h"
#include "pc/cp437.h"
#include "pc/pc.h"
#include "shell/shell.h"

namespace fuzzing {

namespace {

using pc::PcKey;
using pc::operator""_cp;

const std::array<pc::KeyEvent, 29> kNamedKeys = {
    pc::Press(PcKey::Enter), pc::Press(PcKey::Esc),   pc::Press(PcKey::Tab),  pc::Press(PcKey::Backspace),
    pc::Press(PcKey::Up),    pc::Press(PcKey::Down),  pc::Press(PcKey::Left), pc::Press(PcKey::Right),
    pc::Press(PcKey::PgUp),  pc::Press(PcKey::PgDn),  pc::Press(PcKey::Home), pc::Press(PcKey::End),
    pc::Press(PcKey::Ins),   pc::Press(PcKey::Del),   pc::Ctrl(PcKey::Y),     pc::Ctrl(PcKey::Left),
    pc::Ctrl(PcKey::Right),  pc::Press(PcKey::F1),    pc::Press(PcKey::F2),   pc::Press(PcKey::F3),
    pc::Press(PcKey::F4),    pc::Press(PcKey::F5),    pc::Press(PcKey::F6),   pc::Press(PcKey::F7),
    pc::Press(PcKey::F8),    pc::Press(PcKey::F9),    pc::Press(PcKey::F10),  pc::Alt(PcKey::H),
    pc::Press(PcKey::Tab, pc::KeyMods{true, false, false}),
};

// What Alt goes with: the letters, the digits, the sign keys (Alt-] gives
// the pair 0, 27), the function keys, Esc and Enter.
constexpr std::array<PcKey, 58> kAltKeys = {
    PcKey::A,         PcKey::B,          PcKey::C,         PcKey::D,          PcKey::E,      PcKey::F,
    PcKey::G,         PcKey::H,          PcKey::I,         PcKey::J,          PcKey::K,      PcKey::L,
    PcKey::M,         PcKey::N,          PcKey::O,         PcKey::P,          PcKey::Q,      PcKey::R,
    PcKey::S,         PcKey::T,          PcKey::U,         PcKey::V,          PcKey::W,      PcKey::X,
    PcKey::Y,         PcKey::Z,          PcKey::Digit1,    PcKey::Digit2,     PcKey::Digit3, PcKey::Digit4,
    PcKey::Digit5,    PcKey::Digit6,     PcKey::Digit7,    PcKey::Digit8,     PcKey::Digit9, PcKey::Digit0,
    PcKey::Minus,     PcKey::Equals,     PcKey::LeftBracket, PcKey::RightBracket, PcKey::Semicolon,
    PcKey::Apostrophe, PcKey::Grave,     PcKey::Backslash, PcKey::Comma,      PcKey::Period, PcKey::Slash,
    PcKey::F1,        PcKey::F2,         PcKey::F5,        PcKey::F10,        PcKey::Esc,    PcKey::Enter,
    PcKey::Up,        PcKey::Down,       PcKey::Tab,       PcKey::Backspace,  PcKey::Space,
};

// Friday, March 1, 2024, as the machine reports it, and the line it gives.
constexpr pc::Date kDate{2024, 3, 1, 5};
constexpr std::string_view kDateLine = "Created on Friday, March 1, 2024";

// The run may take this much virtual time: the start-up report and the title,
// and for every key the longest way one key leads (the credits' scroll, the
// closing), with room to spare.
constexpr std::uint64_t kStartUs = 10'000'000;
constexpr std::uint64_t kPerKeyUs = 5'000'000;

struct OverTime {};

constexpr std::string_view kEnd = "--End of Application--";
constexpr std::string_view kSuffix = "-QUOR.APP";
constexpr std::string_view kTemporaryPrefix = ".vorlisk2-";

std::vector<std::string_view> SplitLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0;;) {
    const std::size_t end = bytes.find("\r\n", at);
    if (end == std::string_view::npos) {
      lines.push_back(bytes.substr(at));
      return lines;
    }
    lines.push_back(bytes.substr(at, end - at));
    at = end + 2;
  }
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Answers hold only what the field editor lets through: 32 to 175.
bool TypedCharacters(std::string_view s) {
  for (const char c : s)
    if (static_cast<std::uint8_t>(c) < 32 || static_cast<std::uint8_t>(c) > 175) return false;
  return true;
}

}  // namespace

const std::array<pc::WindowsAnswer, 8> kWindows = {{
    {0, 0, 0}, {3, 0, 1}, {3, 0, 2}, {3, 0, 3}, {3, 10, 2}, {3, 11, 3}, {4, 0, 3}, {4, 10, 3}}};

const std::vector<pc::KeyEvent> kTail = {
    pc::Press(PcKey::Esc), pc::Press(PcKey::Esc),  pc::Press(PcKey::Up),    pc::Press(PcKey::Enter),
    pc::Press(PcKey::Esc), pc::Press(PcKey::Up),   pc::Press(PcKey::Enter), pc::Press(PcKey::Esc),
    pc::Press(PcKey::Up),  pc::Press(PcKey::Enter), pc::Press(PcKey::Esc),
};

Script DecodeScript(const std::uint8_t* data, std::size_t size) {
  Script s;
  if (size == 0) return s;
  s.sound = (data[0] & 3) == 3;
  s.vesa = (data[0] & 4) != 0;
  s.windows = kWindows[(data[0] >> 3) & 7];
  std::uint64_t t = 0;
  auto key = [&](const pc::KeyEvent& ev) {
    s.events.push_back(ScriptEvent{t, false, ev, false, false});
    ++s.keys;
  };
  for (std::size_t i = 1; i < size; ++i) {
    const std::uint8_t b = data[i];
    if (b >= 0x80) {
      const std::uint64_t n = b - 0x7Fu;
      t += (n * n / 4 + 1) * 1000;
    } else if (b >= 0x20 && b < 0x7F) {
      key(pc::Type(b));
    } else if (b < kNamedKeys.size()) {
      key(kNamedKeys[b]);
    } else {
      if (i + 1 >= size) break;
      const std::uint8_t n = data[++i];
      if (b == kAltPrefix) {
        key(pc::Alt(kAltKeys[n % kAltKeys.size()]));
      } else if (b == kLocksPrefix) {
        s.events.push_back(ScriptEvent{t, true, {}, (n & 1) != 0, (n & 2) != 0});
      } else if (b == kHighCharPrefix) {
        key(pc::Type(static_cast<std::uint8_t>(0x80 | n)));
      } else if (b == kRarePrefix && n == 3) {
        key(pc::Ctrl(PcKey::C));
        s.breakKey = true;
      }
    }
  }
  s.endUs = t;
  return s;
}

std::string CheckApplicationFile(std::string_view cp437Name, std::string_view bytes, std::string_view dateLine) {
  static constexpr auto kPersonal = "                   ■ Personal Information ■"_cp;
  static constexpr auto kEssay = "                          ■ Essay ■"_cp;
  static constexpr auto kAnsi = "                   ■ Ansi Artist Application ■"_cp;
  static constexpr auto kVga = "                   ■ VGA Artist  Application ■"_cp;
  static constexpr auto kMusician = "                 ■ Musician Artist Application ■"_cp;
  static constexpr auto kCoder = "                    ■ Coder Application ■"_cp;
  const std::array<std::string_view, 4> kRoles = {kAnsi.view(), kVga.view(), kMusician.view(), kCoder.view()};
  static constexpr auto kCreated = "■ "_cp;
  static constexpr std::string_view kFirstEnd = "'s Application to Quorvane\x1A";

  // Every CR has its LF and every LF its CR; the last line has neither.
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) return "a CR without its LF";
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return "an LF without its CR";
  }
  const std::vector<std::string_view> lines = SplitLines(bytes);
  const std::size_t n = lines.size();
  // 13 personal questions, 0-12 essay lines, 9 of the role: 48 to 60 lines.
  if (n < 48 || n > 60) return "has " + std::to_string(n) + " lines";
  if (lines.back() != kEnd) return "does not end with the end line";

  const std::string_view first = lines[0];
  if (first.size() < kFirstEnd.size() || first.substr(first.size() - kFirstEnd.size()) != kFirstEnd)
    return "first line does not end with the title and 1Ah";
  if (lines[2] != std::string(kCreated.view()) + std::string(dateLine)) return "third line is not the date";
  if (lines[14] != kPersonal.view()) return "no personal information heading on line 15";
  if (lines[31] != kEssay.view()) return "no essay heading on line 32";
  const std::size_t role = n - 13;
  bool known = false;
  for (const auto& heading : kRoles) known = known || lines[role] == heading;
  if (!known) return "no role heading on line " + std::to_string(role + 1);
  for (const std::size_t blank : {std::size_t{1}, std::size_t{15}, std::size_t{29}, std::size_t{30}, std::size_t{32},
                                  role - 2, role - 1, role + 1, n - 2})
    if (!lines[blank].empty()) return "line " + std::to_string(blank + 1) + " is not blank";

  // The answers: the personal ones behind their prompts, the essay's alone
  // and never empty, the role's behind theirs.
  for (std::size_t i = 16; i <= 28; ++i)
    if (!TypedCharacters(lines[i])) return "line " + std::to_string(i + 1) + " holds a character no field takes";
  for (std::size_t i = 33; i < role - 2; ++i)
    if (lines[i].empty() || !TypedCharacters(lines[i])) return "essay line " + std::to_string(i + 1) + " is wrong";
  for (std::size_t i = role + 2; i < n - 2; ++i)
    if (!TypedCharacters(lines[i])) return "line " + std::to_string(i + 1) + " holds a character no field takes";

  if (!StartsWith(lines[16], "Alias: ")) return "no alias line";
  const std::string_view alias = lines[16].substr(7);
  if (first.substr(0, first.size() - kFirstEnd.size()) != (alias.empty() ? "Someone" : alias))
    return "first line does not name the alias";
  if (!StartsWith(lines[17], "Abbreviation: ")) return "no abbreviation line";
  const std::string_view abbreviation = lines[17].substr(14);
  if (abbreviation.empty() || abbreviation.size() > 2) return "the abbreviation is empty or too long";
  // A folder's or a drive's sign in the abbreviation is '_' in the name, and
  // so are the dots it starts with (the name would be hidden).
  std::string expected(abbreviation);
  for (char& c : expected)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  for (std::size_t i = 0; i < expected.size() && expected[i] == '.'; ++i) expected[i] = '_';
  if (expected + std::string(kSuffix) != cp437Name) return "the file is not named by its abbreviation";
  for (const auto& [index, prompt] : {std::pair{std::size_t{19}, std::string_view("Voice Phone Number: ")},
                                      std::pair{std::size_t{20}, std::string_view("Data Phone Number: ")}}) {
    if (!StartsWith(lines[index], prompt)) return "no phone line";
    for (const char c : lines[index].substr(prompt.size()))
      if (std::string_view(" ()-0123456789x").find(c) == std::string_view::npos)
        return "a phone number holds '" + std::string(1, c) + "'";
  }
  return {};
}

Run RunProgram(const std::uint8_t* data, std::size_t size, const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  Run run;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) fs::remove_all(e.path(), ec);

  const Script script = DecodeScript(data, size);
  host::HeadlessHost::Options options;
  options.sound = script.sound;
  options.renderAudio = false;
  options.vesa = script.vesa;
  options.windows = script.windows;
  options.date = kDate;
  options.fileRoot = folder;
  host::HeadlessHost h(options);
  pc::BindMachine(&h.Machine());
  for (const ScriptEvent& e : script.events) {
    if (e.locks) h.Locks(e.caps, e.num, e.atUs);
    else h.Key(e.key, e.atUs);
  }
  h.onScriptDry = [&] {
    if (run.tailKeysUsed == kTail.size()) return false;
    h.Key(kTail[run.tailKeysUsed++], h.NowUs());
    return true;
  };
  const std::uint64_t boundUs = kStartUs + script.endUs + (script.keys + kTail.size()) * kPerKeyUs;
  h.At(boundUs, [] { throw OverTime{}; });

  auto fail = [&](std::string why) {
    if (run.problem.empty()) run.problem = std::move(why);
  };
  try {
    run.exitCode = pc::RunProgram(h.Machine(), shell::MainSequence);
  } catch (const host::ScriptExhausted&) {
    fail("the program still waits for a key after the whole tail");
  } catch (const OverTime&) {
    fail("still running at " + std::to_string(boundUs / 1000) + " ms of virtual time");
  }
  run.endUs = h.NowUs();
  const std::string& standardError = h.Machine().StandardError();

  if (run.problem.empty()) {
    if (run.exitCode == 0) {
      // The closing ran to its end: the credit line, the cursor shown, and
      // nothing said on standard error.
      static constexpr auto kCredit = "Coded By Pellmar"_cp;
      const std::uint8_t* mem = h.Machine().Segment(0xB800);
      std::string row1;
      for (int c = 0; c < 80; ++c) row1 += static_cast<char>(mem[2 * c]);
      if (row1.find(kCredit.view()) == std::string::npos) fail("ended with 0 without the closing credit line");
      if (h.Machine().Adapter().Crtc().cursorStart & 0x20) fail("ended with 0 and the cursor hidden");
      if (!standardError.empty()) fail("ended with 0 and said on standard error: " + standardError);
    } else if (run.exitCode == 255) {
      if (!script.breakKey) fail("ended with 255 without the break key");
    } else {
      fail("ended with " + std::to_string(run.exitCode) + ": " + standardError);
    }
  }

  // Whatever was typed, no answer outgrew its field or took a character its
  // field refuses.
  if (form::QuestionTableFilled) {
    for (int q = 1; q <= form::kQuestionCount; ++q) {
      const form::Question& question = form::QuestionTable[q];
      const std::string& a = question.answer;
      if (a.size() > static_cast<std::size_t>(question.maximumLength))
        fail("answer " + std::to_string(q) + " is longer than its field");
      if (!TypedCharacters(a)) fail("answer " + std::to_string(q) + " holds a character no field takes");
      if ((q == 4 || q == 5) && a.find_first_not_of(" ()-0123456789x") != std::string::npos)
        fail("phone number " + std::to_string(q) + " holds a character its field refuses");
    }
  }

  // However it ended, the tune's exit hook left the chip silent.
  if (script.sound) {
    for (std::uint16_t reg = 0xB0; reg <= 0xB8; ++reg)
      if (h.Machine().Audio().ChipRegister(reg) & 0x20) fail("a channel still sounds after the end");
  }

  for (const auto& e : fs::directory_iterator(folder, ec)) {
    const std::string name = e.path().filename().string();
    run.saved.push_back(name);
    if (StartsWith(name, kTemporaryPrefix)) {
      fail("a temporary file was left: " + name);
      continue;
    }
    std::string bytes;
    if (FILE* f = std::fopen(e.path().c_str(), "rb")) {
      char buf[4096];
      for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, got);
      std::fclose(f);
    }
    if (const std::string why = CheckApplicationFile(pc::FromUtf8(name), bytes, kDateLine); !why.empty())
      fail(name + ": " + why);
  }
  pc::BindMachine(nullptr);
  return run;
}

}  // namespace fuzzing
