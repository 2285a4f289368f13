#include <gtest/gtest.h>

#include "console/console.h"
#include "console/images.h"
#include "support/system_fixture.h"

namespace {

using namespace console;
using testing_support::SystemTest;

class Images : public SystemTest {
 protected:
  Images() {
    // Every cell of the page distinct: column letter, row in the attribute.
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c) PokeText(c, r, std::string(1, static_cast<char>(33 + c)), static_cast<std::uint8_t>(r));
    SetShiftScreenBase();
  }
  bool RowsAreSpaces(int top, int bottom, std::uint8_t attr, int from = 1, int to = 80) {
    for (int r = top; r <= bottom; ++r)
      for (int c = from; c <= to; ++c)
        if (Char(c, r) != ' ' || Attr(c, r) != attr) return false;
    return true;
  }
};

TEST_F(Images, MonochromeModeSendsShiftersAndColourPokesToItsMemory) {
  M().Segment(0x40)[pc::bda::kVideoMode] = 7;
  SetShiftScreenBase();
  std::uint8_t* mono = M().Segment(0xB000);
  mono[0] = 'm';
  ShiftRowsRight(1, 1, 80, 1, 0x07);
  PokeText(1, 2, "p", 7, 0);
  EXPECT_EQ(mono[2], 'm');
  EXPECT_EQ(mono[2 * 80], 'p');
  EXPECT_EQ(Char(1, 1), 33 + 1) << "colour memory untouched";
  PokeText(1, 3, "c", 7);  // the one-attribute form always writes colour memory
  EXPECT_EQ(Char(1, 3), 'c');
  ResetImages();
  EXPECT_EQ(ShiftScreenSegment, 0xB800) << "a reset starts on colour memory";
}

TEST_F(Images, ShowImageCopiesAtAnOffset) {
  ScreenImage img{};
  for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<std::uint8_t>(i % 251);
  ShowImage(img, 160 * 3);
  EXPECT_TRUE(std::equal(img.begin(), img.end(), Mem() + 480));
  EXPECT_EQ(Char(1, 1), 33 + 1) << "rows above the offset untouched";
  ShowImage(img, 32000);  // runs off the end of text memory: clipped
  EXPECT_EQ(Mem()[32767], img[767]);
}

TEST_F(Images, ShiftersSlideRowsOutOfTheBlock) {
  for (int i = 0; i < 40; ++i) ShiftRowsLeft(1, 2, 80, 3, 0x1E);
  EXPECT_EQ(Char(1, 2), 33 + 41);
  EXPECT_EQ(Char(40, 3), 33 + 80);
  EXPECT_TRUE(RowsAreSpaces(2, 3, 0x1E, 41, 80));
  EXPECT_EQ(Char(1, 1), 33 + 1) << "rows outside the block untouched";
  for (int i = 0; i < 40; ++i) ShiftRowsLeft(1, 2, 80, 3, 0x1E);
  EXPECT_TRUE(RowsAreSpaces(2, 3, 0x1E));

  for (int i = 0; i < 40; ++i) ShiftRowsRight(1, 5, 80, 5, 0x07);
  EXPECT_EQ(Char(41, 5), 33 + 1);
  EXPECT_EQ(Char(80, 5), 33 + 40);
  EXPECT_TRUE(RowsAreSpaces(5, 5, 0x07, 1, 40));
}

TEST_F(Images, ShifterOverOneCellBlanksIt) {
  ShiftRowsLeft(10, 1, 10, 2, 0x4F);
  ShiftRowsRight(20, 1, 20, 1, 0x2F);
  EXPECT_TRUE(RowsAreSpaces(1, 2, 0x4F, 10, 10));
  EXPECT_TRUE(RowsAreSpaces(1, 1, 0x2F, 20, 20));
  EXPECT_EQ(Char(9, 1), 33 + 9);
  EXPECT_EQ(Char(11, 2), 33 + 11);
}

TEST_F(Images, BankWipeClearsTheScreenAndTheKeysTypedMeanwhile) {
  for (std::uint64_t t = 0; t < 800'000; t += 50'000) host.Key(pc::Press(pc::PcKey::PgDn), t);
  host.Key(pc::Type('x'), 10'000);
  BankWipe();
  EXPECT_TRUE(RowsAreSpaces(1, 25, 0x07));
  EXPECT_TRUE(M().KeyBufferEmpty());
  EXPECT_GE(host.NowUs(), 400u * 2000u) << "400 steps of 2 ms";
}

TEST_F(Images, ScrollOffLeavesBlanksInTheCurrentColour) {
  TextAttr = 0x07;
  SetForeground(7);
  ScrollOff();
  EXPECT_TRUE(RowsAreSpaces(1, 25, 0x07));
  EXPECT_EQ(host.NowUs(), 250'000u);
}

TEST_F(Images, CreditsPageClearsAllTextMemory) {
  std::fill(Mem() + 4000, Mem() + 32768, 0x55);
  ShowCreditsPage();
  EXPECT_TRUE(std::all_of(Mem() + 4000, Mem() + 32768, [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(CreditsImage.begin(), CreditsImage.end(), Mem()));
}

}  // namespace
