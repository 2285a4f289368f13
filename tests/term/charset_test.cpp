// The screen in a locale that is not UTF-8: lines and blocks through the
// terminal's alternate set, the rest as the locale's or the nearest ASCII
// character, and typed bytes of the locale back to code page 437.
#include "host/term/charset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/headless/headless.h"
#include "host/term/screen_writer.h"
#include "host/term/tty_host.h"
#include "pc/cp437.h"

namespace {

using host::term::Charset;
using host::term::MakeCharset;

// xterm's entry.
constexpr const char* kAcsc = "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
constexpr const char* kSmacs = "\x1b(0";
constexpr const char* kRmacs = "\x1b(B";

TEST(Charset, AsciiLocaleDrawsLinesThroughTheAlternateSet) {
  const Charset cs = MakeCharset("ANSI_X3.4-1968", kAcsc, kSmacs, kRmacs);
  struct {
    std::uint8_t b;
    const char* text;
    bool acs;
  } cases[] = {
      {'A', "A", false},   {196, "q", true},  {205, "q", true},  {201, "l", true},  {179, "x", true},
      {197, "n", true},    {177, "a", true},  {248, "f", true},  {130, "e", false}, {142, "A", false},
      {1, "o", false},     {0, " ", false},   {127, "^", false}, {171, "2", false}, {254, "#", false},
      {219, " ", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cs.text[c.b], c.text) << int(c.b);
    EXPECT_EQ(cs.acs[c.b], c.acs) << int(c.b);
  }
  EXPECT_TRUE(cs.blockAsBlank) << "xterm's set has no solid block";
  for (int b = 0; b < 256; ++b)
    for (char ch : cs.text[static_cast<std::size_t>(b)])
      EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "byte " << b << " is not shown as printable ASCII";
  // Without smacs nothing goes through the alternate set.
  const Charset plain = MakeCharset("ANSI_X3.4-1968", kAcsc, "", "");
  EXPECT_EQ(plain.text[196], "-");
  EXPECT_FALSE(plain.acs[196]);
  EXPECT_EQ(plain.input[0xE9 - 0x80], 0) << "no byte above 127 is a character in ASCII";
}

TEST(Charset, LatinOneKeepsItsLettersAndReadsTypedBytes) {
  const Charset cs = MakeCharset("ISO-8859-1", kAcsc, kSmacs, kRmacs);
  EXPECT_EQ(cs.text[130], "\xe9");  // é
  EXPECT_EQ(cs.text[248], "\xb0") << "the locale has the degree sign itself";
  EXPECT_EQ(cs.text[196], "q");
  EXPECT_EQ(cs.text[224], "a") << "alpha is not in Latin-1";
  EXPECT_EQ(cs.input[0xE9 - 0x80], 130) << "a typed é is code page 437's";
  EXPECT_EQ(cs.input[0xC4 - 0x80], 142);  // Ä
  EXPECT_EQ(cs.input[0xBE - 0x80], 0) << "¾ has no byte";
  EXPECT_TRUE(host::term::IsUtf8("UTF-8"));
  EXPECT_TRUE(host::term::IsUtf8("utf8"));
  EXPECT_FALSE(host::term::IsUtf8("ANSI_X3.4-1968"));
}

TEST(Charset, ScreenWriterShiftsInAndOutAndDrawsBlocksAsColour) {
  host::HeadlessHost h;
  pc::DisplayState s = h.Machine().CurrentDisplay(0);
  const std::string row = pc::FromUtf8("╔═╗é█x");
  for (std::size_t i = 0; i < row.size(); ++i) {
    s.mem[2 * i] = static_cast<std::uint8_t>(row[i]);
    s.mem[2 * i + 1] = 0x1E;
  }
  const Charset cs = MakeCharset("ANSI_X3.4-1968", kAcsc, kSmacs, kRmacs);
  host::term::ScreenWriter w(host::term::ColourMode::Indexed256);
  w.SetCharset(&cs);
  std::string out;
  w.Update(host::term::FrameFromDisplay(s), out);
  // The block: a blank with the yellow as its background.
  EXPECT_NE(out.find("\x1b(0lqk\x1b(Be\x1b[48;5;227m \x1b[48;5;19mx"), std::string::npos);
  for (unsigned char c : out) EXPECT_LT(c, 0x80);
  // The last screen in the same set.
  const std::string left = host::term::LeaveOnNormalScreen(host::term::FrameFromDisplay(s), host::term::ColourMode::Indexed256, &cs);
  EXPECT_NE(left.find("\x1b(0lqk\x1b(Be"), std::string::npos);
  for (unsigned char c : left) EXPECT_LT(c, 0x80);
}

}  // namespace

namespace {

// TERM, COLORTERM and the locale as a user's shell has them.
class Environment {
 public:
  Environment(const char* term, const char* colorterm, const char* lang) {
    Set("TERM", term);
    Set("COLORTERM", colorterm);
    Set("LC_ALL", lang);
    for (const char* v : {"TMUX", "STY", "KONSOLE_VERSION", "LC_CTYPE", "LANG"}) Set(v, nullptr);
  }
  ~Environment() {
    for (auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
};

TEST(TtyConfig, FromTerminfoAndTheLocale) {
  using host::term::ColourMode;
  struct {
    const char* term;
    const char* colorterm;
    const char* lang;
    bool usable;
    ColourMode colour;
    bool linuxConsole;
    bool ascii;
    const char* smkx;
  } cases[] = {
      {"xterm-256color", nullptr, "C.UTF-8", true, ColourMode::Indexed256, false, false, "\x1b[?1h\x1b="},
      {"xterm-256color", "truecolor", "C.UTF-8", true, ColourMode::Direct24, false, false, "\x1b[?1h\x1b="},
      {"xterm-direct", nullptr, "C.UTF-8", true, ColourMode::Direct24, false, false, "\x1b[?1h\x1b="},
      {"xterm", nullptr, "C", true, ColourMode::Basic16, false, true, "\x1b[?1h\x1b="},
      {"linux", nullptr, "C.UTF-8", true, ColourMode::Basic16, true, false, ""},
      {"st-256color", nullptr, "C.UTF-8", true, ColourMode::Indexed256, false, false, "\x1b[?1h\x1b="},
      {"vt100", nullptr, "C.UTF-8", true, ColourMode::Basic8, false, false, "\x1b[?1h\x1b="},
      {"no-such-terminal", nullptr, "C.UTF-8", true, ColourMode::Indexed256, false, false, ""},  // taken as xterm-like
      {"dumb", nullptr, "C.UTF-8", false, ColourMode::Basic8, false, false, ""},
      {nullptr, nullptr, "C.UTF-8", false, ColourMode::Indexed256, false, false, ""},
  };
  for (const auto& c : cases) {
    const Environment env(c.term, c.colorterm, c.lang);
    const auto config = host::term::TtyConfig::FromEnvironment();
    const std::string what = c.term ? c.term : "(no TERM)";
    EXPECT_EQ(config.unusable.empty(), c.usable) << what << ": " << config.unusable;
    if (!c.usable) continue;
    EXPECT_EQ(config.colour, c.colour) << what;
    EXPECT_EQ(config.linuxConsole, c.linuxConsole) << what;
    EXPECT_EQ(config.charset != nullptr, c.ascii) << what;
    EXPECT_EQ(config.smkx, c.smkx) << what;
  }
}

TEST(TtyConfig, KonsoleByItsEnvironment) {
  for (const char* version : {static_cast<const char*>(nullptr), "221203"}) {
    const Environment env("xterm-256color", nullptr, "C.UTF-8");
    if (version) ::setenv("KONSOLE_VERSION", version, 1);
    EXPECT_EQ(host::term::TtyConfig::FromEnvironment().inKonsole, version != nullptr);
  }
}

}  // namespace
