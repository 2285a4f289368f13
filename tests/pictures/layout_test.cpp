// What the program relies on in its ten pictures: empty rows where it draws,
// the lit menu bars, the exit picture matching the menu as the menu leaves
// it (drawn by the real console on the headless host), and the embedded
// bytes being the built files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "console/console.h"
#include "pc/cp437.h"
#include "console/version.h"
#include "support/system_fixture.h"

namespace {

using namespace assets;  // the picture indices kCreditsImage ... kTitleImage

// On the headless host with the system reset, so the console can draw.
using Pictures = testing_support::SystemTest;

std::string Name(std::size_t index) { return std::string(kPictureNames[index]); }

struct Cell {
  std::uint8_t ch, attr;
  bool operator==(const Cell&) const = default;
};

Cell CellAt(const assets::ScreenImage& img, int col, int row) {
  const std::size_t at = static_cast<std::size_t>(((row - 1) * 80 + col - 1) * 2);
  return {img[at], img[at + 1]};
}

bool IsEmpty(Cell c) { return c.ch == 0 && c.attr == 7; }
// Shows nothing but black: an empty cell or a blank on a black background.
bool IsPlain(Cell c) { return IsEmpty(c) || (c.ch == ' ' && (c.attr & 0x70) == 0); }
// Shows something: a coloured background or a glyph with ink.
bool IsVisible(Cell c) { return (c.attr & 0x70) != 0 || (c.ch != 0 && c.ch != ' ' && c.ch != 0xFF); }

std::string Show(Cell c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "'%s' (%02Xh) attr %02Xh", pc::ToUtf8(std::string(1, static_cast<char>(c.ch))).c_str(),
                c.ch, c.attr);
  return buf;
}

TEST_F(Pictures, RegionsHoldTheirLayout) {
  enum Kind { kEmpty, kPlain, kAttr, kArtwork };
  struct Region {
    const char* what;
    std::size_t image;
    int left, top, right, bottom;
    Kind kind;
    std::uint8_t attr;
  };
  const Region regions[] = {
      {"room for the title line", kMenuImage, 1, 1, 20, 1, kPlain, 0},
      {"first bar lit, two light grey on red", kMenuImage, 46, 21, 47, 21, kAttr, 0x47},
      {"first bar lit, white on red", kMenuImage, 48, 21, 70, 21, kAttr, 0x4F},
      {"third bar lit, white on red", kMenuExitImage, 46, 23, 70, 23, kAttr, 0x4F},
      {"first bar not lit", kMenuExitImage, 46, 21, 70, 21, kAttr, 0x07},
      {"second bar not lit", kMenuExitImage, 46, 22, 70, 22, kAttr, 0x07},
      {"empty above the logo", kFormImage, 1, 1, 80, 16, kEmpty, 0},
      {"logo artwork", kFormImage, 1, 17, 80, 25, kArtwork, 0},
      {"empty above the logo", kQuestionnaireImage, 1, 1, 80, 12, kEmpty, 0},
      {"logo artwork", kQuestionnaireImage, 1, 13, 80, 23, kArtwork, 0},
      {"empty below the logo", kQuestionnaireImage, 1, 24, 80, 25, kEmpty, 0},
  };
  for (const Region& r : regions) {
    const auto& img = ScreenImages[r.image];
    int visible = 0, wrong = 0;
    std::string first;
    for (int row = r.top; row <= r.bottom; ++row)
      for (int col = r.left; col <= r.right; ++col) {
        const Cell c = CellAt(img, col, row);
        visible += IsVisible(c);
        const bool ok = r.kind == kEmpty   ? IsEmpty(c)
                        : r.kind == kPlain ? IsPlain(c)
                        : r.kind == kAttr  ? c.attr == r.attr
                                           : true;
        if (!ok && wrong++ == 0)
          first = "column " + std::to_string(col) + " row " + std::to_string(row) + " holds " + Show(c);
      }
    EXPECT_EQ(wrong, 0) << Name(r.image) << ", " << r.what << ": " << wrong << " cells wrong, first " << first;
    if (r.kind == kArtwork) {
      EXPECT_GT(visible, 0) << Name(r.image) << ", " << r.what << ": rows " << r.top << "-" << r.bottom
                            << " show nothing";
    }
  }
}

TEST_F(Pictures, EveryPictureIsDrawnWithinTheFormat) {
  for (std::size_t i = 0; i < kPictureCount; ++i) {
    const auto& img = ScreenImages[i];
    int visible = 0, blinking = 0, strayZeros = 0;
    for (int row = 1; row <= 25; ++row)
      for (int col = 1; col <= 80; ++col) {
        const Cell c = CellAt(img, col, row);
        visible += IsVisible(c);
        blinking += (c.attr & 0x80) != 0;
        strayZeros += c.ch == 0 && c.attr != 7;
      }
    EXPECT_GT(visible, 0) << Name(i) << " is empty";
    EXPECT_EQ(blinking, 0) << Name(i) << ": cells with the blink bit";
    EXPECT_EQ(strayZeros, 0) << Name(i) << ": cells of character 0 not in attribute 7";
  }
  EXPECT_NE(assets::ScreenImages[kInfoImage1], assets::ScreenImages[kInfoImage2]);
  EXPECT_NE(assets::ScreenImages[kInfoImage1], assets::ScreenImages[kInfoImage3]);
  EXPECT_NE(assets::ScreenImages[kInfoImage2], assets::ScreenImages[kInfoImage3]);
}

// What the menu leaves over MenuImage when Exit is chosen: the title line as
// the colour-code writer puts it on the black background, and the three
// labels, the third one highlighted. The console draws them onto a page of
// marker cells; every cell it changed is kept, keyed by (column, row).
std::map<std::pair<int, int>, Cell> MenuOverExitChoice() {
  using pc::operator""_cp;
  static constexpr auto kTitleStart = "|08■|07 |15Vorlisk|07/|152|07 v"_cp;
  static constexpr auto kTitleEnd = " |08■|07"_cp;
  constexpr Cell kMarker{0xFF, 0xFF};  // attribute FFh (blinking) is never drawn here
  std::uint8_t* page = console::TextScreen();
  for (int cell = 0; cell < 80 * 25; ++cell) {
    page[2 * cell] = kMarker.ch;
    page[2 * cell + 1] = kMarker.attr;
  }
  std::string title(kTitleStart.view());
  title += console::kVersion;
  title += kTitleEnd.view();
  console::SetForeground(7);
  console::SetBackground(0);
  console::MoveCursor(1, 1);
  console::WritePiped(title);
  const std::string_view labels[3] = {"  Lanternfall            ", "      Application        ",
                                      "     Exit Vorlisk/2      "};
  for (int item = 0; item < 3; ++item) {
    EXPECT_EQ(labels[item].size(), 25u);
    const bool lit = item == 2;
    console::SetForeground(lit ? 15 : 7);
    console::SetBackground(lit ? 4 : 0);
    console::MoveCursor(46, 21 + item);
    console::WriteText(labels[item]);
  }
  std::map<std::pair<int, int>, Cell> cells;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      const std::size_t at = static_cast<std::size_t>(2 * (80 * (row - 1) + col - 1));
      const Cell c{page[at], page[at + 1]};
      if (c != kMarker) cells[{col, row}] = c;
    }
  return cells;
}

TEST_F(Pictures, MenuExitImageIsTheMenuAsExitLeavesIt) {
  const auto overlay = MenuOverExitChoice();
  ASSERT_EQ(overlay.count({19, 1}), 1u) << "the title line is 19 cells";
  ASSERT_EQ(overlay.count({20, 1}), 0u);
  const auto& menu = ScreenImages[kMenuImage];
  const auto& exit = ScreenImages[kMenuExitImage];
  int overlayWrong = 0, pictureWrong = 0;
  std::string firstOverlay, firstPicture;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      const auto it = overlay.find({col, row});
      const Cell got = CellAt(exit, col, row);
      const std::string where = "column " + std::to_string(col) + " row " + std::to_string(row) + ": ";
      if (it != overlay.end()) {
        if (got != it->second && overlayWrong++ < 3)
          firstOverlay += "\n  " + where + Show(got) + ", the menu writes " + Show(it->second);
      } else if (got != CellAt(menu, col, row) && pictureWrong++ < 3) {
        firstPicture += "\n  " + where + Show(got) + ", MenuImage has " + Show(CellAt(menu, col, row));
      }
    }
  EXPECT_EQ(overlayWrong, 0) << "cells of the title line and labels that differ, first:" << firstOverlay;
  EXPECT_EQ(pictureWrong, 0) << "cells of the picture that differ from MenuImage, first:" << firstPicture;
}

std::vector<std::uint8_t> ReadBuilt(const std::string& name) {
  std::ifstream in(std::string(VORLISK_ASSET_BIN_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << "no " << name << " in " << VORLISK_ASSET_BIN_DIR;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(Pictures, EmbeddedDataIsTheBuiltFiles) {
  for (std::size_t i = 0; i < kPictureCount; ++i) {
    const auto& img = ScreenImages[i];
    EXPECT_EQ(ReadBuilt(Name(i) + ".bin"), std::vector<std::uint8_t>(img.begin(), img.end())) << Name(i);
  }
  EXPECT_EQ(ReadBuilt("ScreenFont.f16"), std::vector<std::uint8_t>(assets::ScreenFont.begin(), assets::ScreenFont.end()));
  EXPECT_EQ(ReadBuilt("AdapterFont.f16"),
            std::vector<std::uint8_t>(assets::AdapterFont.begin(), assets::AdapterFont.end()));
  for (int t = 0; t < 4; ++t) {
    const assets::Tune& tune = assets::Tunes[static_cast<std::size_t>(t)];
    const std::string n = std::to_string(t + 1);
    EXPECT_EQ(ReadBuilt("tune" + n + ".rad"), std::vector<std::uint8_t>(tune.data, tune.data + tune.size)) << n;
    auto label = ReadBuilt("tune" + n + ".label");
    while (!label.empty() && (label.back() == '\n' || label.back() == '\r')) label.pop_back();
    EXPECT_EQ(std::string(label.begin(), label.end()), tune.label) << n;
  }
}

}  // namespace
