#include "host/web/screen_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "pc/cp437.h"

namespace {

using pc::operator""_cp;

// A screen whose memory rows hold the given code page 437 texts, from row 0.
pc::DisplayState ScreenOf(const std::vector<std::string>& rows) {
  pc::DisplayState s;
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      s.mem[2 * (r * 80 + c)] = static_cast<std::uint8_t>(rows[r][c]);
      s.mem[2 * (r * 80 + c) + 1] = 0x07;
    }
  return s;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out(1);
  for (const char c : text) {
    if (c == '\n') out.emplace_back();
    else out.back() += c;
  }
  return out;
}

struct TextCase {
  const char* name;
  std::vector<std::string> memory;  // code page 437, from memory row 0
  int startRow;                     // the start address, in rows
  int lineCompare;                  // the scan line after which memory row 0 shows again; -1 none
  std::vector<std::string> shown;   // UTF-8, the first rows of what the screen says
};

class ScreenTextOf : public ::testing::TestWithParam<TextCase> {};

TEST_P(ScreenTextOf, TheRowsShownInUnicode) {
  const TextCase& c = GetParam();
  pc::DisplayState s = ScreenOf(c.memory);
  const int start = c.startRow * 80;
  s.crtc.startHigh = static_cast<std::uint8_t>(start >> 8);
  s.crtc.startLow = static_cast<std::uint8_t>(start & 0xFF);
  if (c.lineCompare >= 0) {
    s.crtc.lineCompare = static_cast<std::uint8_t>(c.lineCompare & 0xFF);
    s.crtc.overflow = static_cast<std::uint8_t>((s.crtc.overflow & ~0x10) | ((c.lineCompare >> 8) & 1) << 4);
    s.crtc.maxScanLine = static_cast<std::uint8_t>(s.crtc.maxScanLine & ~0x40);
  }
  const std::vector<std::string> lines = Lines(host::web::ScreenText(s));
  ASSERT_EQ(lines.size(), 25u);
  for (std::size_t i = 0; i < c.shown.size(); ++i) EXPECT_EQ(lines[i], c.shown[i]) << "row " << i + 1;
  for (std::size_t i = c.shown.size(); i < 25; ++i) EXPECT_EQ(lines[i], "") << "row " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(
    Web, ScreenTextOf,
    ::testing::Values(
        TextCase{"PlainWordsWithoutTheirTrailingBlanks", {"Alias: Ada....   ", "", "  Abbreviation: NX"}, 0, -1,
                 {"Alias: Ada....", "", "  Abbreviation: NX"}},
        TextCase{"GlyphsAsTheirUnicode", {std::string("|08■ é ½ ═╗ ░▒▓ → ☺"_cp), "Zo\x89 Montr\x82" "al"}, 0, -1,
                 {"|08■ é ½ ═╗ ░▒▓ → ☺", "Zoë Montréal"}},
        TextCase{"EmptyCellsAndTheBlankGlyphReadAsSpaces", {std::string("a\0\0b\xFF" "c", 6)}, 0, -1, {"a  b c"}},
        TextCase{"FromTheStartAddress", {"hidden above", "first shown", "second shown"}, 1, -1,
                 {"first shown", "second shown"}},
        // Line compare at scan line 31: rows 1 and 2 from the start address,
        // the rest from the top of memory, which holds them again further on.
        TextCase{"BelowTheLineCompareFromTheTopOfMemory", {"top", "", "", "", "", "start", "next"}, 5, 31,
                 {"start", "next", "top", "", "", "", "", "start", "next"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ScreenText, ABlankedScreenSaysNothing) {
  pc::DisplayState s = ScreenOf({"words the screen does not show"});
  s.clockingMode = pc::kScreenDisable;
  EXPECT_EQ(host::web::ScreenText(s), std::string(24, '\n'));
}

}  // namespace
