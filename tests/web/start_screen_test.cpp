#include <gtest/gtest.h>

#include <array>
#include <string>

#include "console/version.h"
#include "host/web/browser_cpu.h"
#include "host/web/start_screen.h"
#include "pc/cp437.h"
#include "pc/vga.h"

namespace {

using pc::operator""_cp;

std::string RowText(const std::array<std::uint8_t, 4000>& text, int row) {
  std::string s;
  for (int col = 0; col < 80; ++col) s += static_cast<char>(text[static_cast<std::size_t>(((row - 1) * 80 + col) * 2)]);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::uint8_t AttrAt(const std::array<std::uint8_t, 4000>& text, int row, int col) {
  return text[static_cast<std::size_t>(((row - 1) * 80 + col - 1) * 2 + 1)];
}

// The start screen says what to do in the report's colours, over a screen
// cleared of whatever the page held before.
TEST(StartScreen, ShowsItsLinesInTheReportsColoursOnACleanScreen) {
  std::array<std::uint8_t, 4000> text;
  text.fill(0xB1);
  host::web::DrawStartScreen(text.data());
  EXPECT_EQ(RowText(text, 2), std::string(" ■ Vorlisk/2 "_cp) + console::kVersion + ", the Quorvane application generator");
  EXPECT_EQ(RowText(text, 4), std::string(" ■ Press a key or click to start"_cp));
  EXPECT_EQ(AttrAt(text, 2, 2), 0x08);   // the square in grey
  EXPECT_EQ(AttrAt(text, 2, 4), 0x0F);   // the name in white
  EXPECT_EQ(AttrAt(text, 2, 14), 0x07);  // the version in light grey
  EXPECT_EQ(AttrAt(text, 4, 4), 0x07);   // the prompt in light grey
  for (int row : {1, 3, 5, 25}) EXPECT_EQ(RowText(text, row), "") << row;
  EXPECT_EQ(AttrAt(text, 25, 80), 0x07);
}

// The report's processor and maths unit lines say what a page can know, and
// never a clock of 0 or a maths unit of "none".
TEST(BrowserCpu, NamesWhatThePageCanTell) {
  struct Case {
    host::web::BrowserFacts facts;
    const char* cpu;
    const char* fpu;
  };
  const Case cases[] = {
      {{"x86", 64, 8, true}, "x86-64 processor with 8 threads", "IEEE 754 floating point with 128-bit SIMD"},
      {{"x86", 32, 2, false}, "x86 processor with 2 threads", "IEEE 754 floating point"},
      {{"arm", 64, 1, true}, "ARM64 processor with 1 thread", "IEEE 754 floating point with 128-bit SIMD"},
      {{"arm", 32, 4, false}, "ARM processor with 4 threads", "IEEE 754 floating point"},
      {{"riscv", 64, 0, false}, "riscv processor", "IEEE 754 floating point"},
      {{"", 0, 0, false}, "processor", "IEEE 754 floating point"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::web::CpuNameOf(c.facts), c.cpu);
    EXPECT_EQ(host::web::FpuNameOf(c.facts), c.fpu);
  }
}

TEST(BrowserCpu, ClockFromTheTimedChain) {
  EXPECT_EQ(host::web::MhzFromChain(3.6e7, 12.0), 3000);   // one addition a cycle
  EXPECT_EQ(host::web::MhzFromChain(3.6e7, 12.004), 2999);  // rounded
  EXPECT_EQ(host::web::MhzFromChain(1e3, 1000.0), 1);       // a slow machine still shows a clock
  EXPECT_EQ(host::web::MhzFromChain(1e12, 1.0), 65535);     // the report's number holds 16 bits
  EXPECT_EQ(host::web::MhzFromChain(3.6e7, 0.0), 0);        // a timer too coarse to tell
}

}  // namespace
