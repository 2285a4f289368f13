// The font compiler's readers, on small fixtures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "fontc.h"

namespace {

// A complete, valid drawing of the given font.
std::string Drawing(const fontc::Font& f) { return fontc::WriteDrawing(f); }

fontc::Font Embedded(const std::array<std::uint8_t, 4096>& font = assets::ScreenFont) {
  fontc::Font f{};
  std::copy(font.begin(), font.end(), f.begin());
  return f;
}

TEST(FontcDrawing, RoundTripsTheProgramsFont) {
  fontc::Font back{};
  std::string error;
  ASSERT_TRUE(fontc::ParseDrawing(Drawing(Embedded()), "f", back, error)) << error;
  EXPECT_EQ(back, Embedded());
}

TEST(FontcDrawing, RoundTripsTheAdaptersFont) {
  fontc::Font back{};
  std::string error;
  ASSERT_TRUE(fontc::ParseDrawing(Drawing(Embedded(assets::AdapterFont)), "f", back, error)) << error;
  EXPECT_EQ(back, Embedded(assets::AdapterFont));
}

TEST(FontcDrawing, PixelsLandInTheRightBits) {
  fontc::Font f{};
  f[0x41 * 16 + 3] = 0x81;  // leftmost and rightmost pixel of scan line 3
  const std::string text = Drawing(f);
  EXPECT_NE(text.find("glyph 0x41 'A'\n........\n........\n........\n#......#\n"), std::string::npos);
  fontc::Font back{};
  std::string error;
  ASSERT_TRUE(fontc::ParseDrawing("; a comment\n\n" + text, "f", back, error)) << error;
  EXPECT_EQ(back[0x41 * 16 + 3], 0x81);
}

// Each fault in a source names the file and line and fails the compile.
TEST(FontcDrawing, FaultsNameFileAndLine) {
  const std::string good = Drawing(fontc::Font{});
  // Line numbers in `good`: glyph g's header is line 18g + 1, its rows 18g + 2 .. 18g + 17.
  auto replaceLine = [&](int line, const std::string& with) {
    std::string s = good;
    std::size_t at = 0;
    for (int i = 1; i < line; ++i) at = s.find('\n', at) + 1;
    return s.replace(at, s.find('\n', at) - at, with);
  };
  auto dropLines = [&](int from, int count) {
    std::string s = good;
    std::size_t at = 0;
    for (int i = 1; i < from; ++i) at = s.find('\n', at) + 1;
    std::size_t end = at;
    for (int i = 0; i < count; ++i) end = s.find('\n', end) + 1;
    return s.erase(at, end - at);
  };
  struct Case { const char* what; std::string source; std::string message; };
  const std::vector<Case> cases = {
      {"short row", replaceLine(20, "#######"), "f.font:20: row has 7 pixels, expected 8"},
      {"long row", replaceLine(20, "#########"), "f.font:20: row has 9 pixels, expected 8"},
      {"bad pixel", replaceLine(21, "...x...."), "f.font:21: bad character 'x'"},
      {"wrong label", replaceLine(18 * 0x41 + 1, "glyph 0x41 'B'"), "f.font:1171: glyph 0x41 is labelled U+0042"},
      {"duplicate", replaceLine(18 * 0x42 + 1, "glyph 0x41"), "f.font:1189: duplicate or out-of-order glyph 0x41"},
      {"missing glyph", dropLines(18 * 0x43 + 1, 18), "f.font:1207: glyph 0x43 missing before 0x44"},
      {"missing row", dropLines(18 * 2 + 2, 1), "f.font:37: glyph 0x02 has 15 rows, expected 16"},
      {"cut short", good.substr(0, good.find("glyph 0xF0")), "glyph 0xF0-0xFF missing"},
      {"stray text", replaceLine(18, "hello"), "f.font:18: expected 'glyph 0xNN', found 'hello'"},
  };
  for (const auto& c : cases) {
    fontc::Font f{};
    std::string error;
    EXPECT_FALSE(fontc::ParseDrawing(c.source, "f.font", f, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": got \"" << error << "\"";
  }
}

// A small console font: glyph i is filled with the byte 0x10 + i, so where a
// glyph lands shows which one it was.
class ConsoleFontFixture : public ::testing::Test {
 protected:
  // One file per test and process: ctest runs tests side by side.
  std::string path_ = ::testing::TempDir() + "fontc_fixture_" + std::to_string(::getpid()) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".psf";
  void TearDown() override { std::remove(path_.c_str()); }

  void Write(const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static void Glyphs(std::vector<std::uint8_t>& out, int count) {
    for (int g = 0; g < count; ++g) out.insert(out.end(), 16, static_cast<std::uint8_t>(0x10 + g));
  }
  static void Le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
};

// Glyphs: 0 'A' (and U+0391 Greek Alpha), 1 shade U+2591, 2 Greek beta (the
// look-alike of code page 437's sharp s), 3 'B' claimed again by glyph 4.
void ExpectFixturePlacement(const fontc::Font& f, const std::string& warnings) {
  EXPECT_EQ(f[0x41 * 16], 0x10);
  EXPECT_EQ(f[0xB0 * 16 + 15], 0x11);
  EXPECT_EQ(f[0xE1 * 16], 0x12);
  EXPECT_EQ(f[0x42 * 16], 0x13) << "the first glyph that claims a code point keeps it";
  EXPECT_EQ(f[0x43 * 16], 0x00) << "a code point the font lacks stays blank";
  EXPECT_NE(warnings.find(" 43"), std::string::npos) << warnings;
}

TEST_F(ConsoleFontFixture, Psf1UnicodeTablePlacesGlyphs) {
  std::vector<std::uint8_t> d = {0x36, 0x04, 0x02, 16};
  Glyphs(d, 256);
  auto entry = [&](std::vector<std::uint16_t> cps) {
    for (auto cp : cps) d.insert(d.end(), {static_cast<std::uint8_t>(cp), static_cast<std::uint8_t>(cp >> 8)});
    d.insert(d.end(), {0xFF, 0xFF});
  };
  entry({'A', 0x0391});
  entry({0x2591});
  entry({0x03B2});
  entry({'B'});
  entry({'B', 0xFFFE, 'C', 0x0301});  // a sequence is not a single code point
  for (int g = 5; g < 256; ++g) entry({});
  Write(d);
  fontc::Font f{};
  std::string error, warnings;
  ASSERT_TRUE(fontc::ReadConsoleFont(path_, f, error, warnings)) << error;
  ExpectFixturePlacement(f, warnings);
}

TEST_F(ConsoleFontFixture, Psf2UnicodeTablePlacesGlyphs) {
  std::vector<std::uint8_t> d = {0x72, 0xB5, 0x4A, 0x86};
  Le32(d, 0);   // version
  Le32(d, 32);  // header size
  Le32(d, 1);   // has a Unicode table
  Le32(d, 6);   // glyphs
  Le32(d, 16);  // bytes a glyph
  Le32(d, 16);  // height
  Le32(d, 8);   // width
  Glyphs(d, 6);
  const char* table[] = {"A\xCE\x91", "\xE2\x96\x91", "\xCE\xB2", "B", "B\xFE\x43\xCC\x81", ""};  // \x43 is C
  for (int g = 0; g < 6; ++g) {
    for (const char* p = table[g]; *p; ++p) d.push_back(static_cast<std::uint8_t>(*p));
    d.push_back(0xFF);
  }
  Write(d);
  fontc::Font f{};
  std::string error, warnings;
  ASSERT_TRUE(fontc::ReadConsoleFont(path_, f, error, warnings)) << error;
  ExpectFixturePlacement(f, warnings);
}

TEST_F(ConsoleFontFixture, UnusableFilesAreClearErrors) {
  struct Case { const char* what; std::vector<std::uint8_t> bytes; const char* message; };
  const std::vector<Case> cases = {
      {"not a font", {'h', 'e', 'l', 'l', 'o'}, "not a PSF1 or PSF2 console font"},
      {"8x8 glyphs", {0x36, 0x04, 0x00, 8}, "8 scan lines high, expected 16"},
      {"truncated", {0x36, 0x04, 0x00, 16, 1, 2, 3}, "file ends inside the glyphs"},
  };
  for (const auto& c : cases) {
    Write(c.bytes);
    fontc::Font f{};
    std::string error, warnings;
    EXPECT_FALSE(fontc::ReadConsoleFont(path_, f, error, warnings)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": got \"" << error << "\"";
  }
  fontc::Font f{};
  std::string error, warnings;
  EXPECT_FALSE(fontc::ReadConsoleFont(path_ + ".absent", f, error, warnings));
  EXPECT_NE(error.find(path_ + ".absent"), std::string::npos) << error;
}

}  // namespace
