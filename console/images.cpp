#include "console/images.h"

#include <algorithm>
#include <cstring>

#include "console/console.h"
#include "pc/pc.h"

namespace console {

std::uint16_t ShiftScreenSegment = 0xB800;

namespace {
std::uint8_t* ShiftBase() { return pc::Pc().Segment(ShiftScreenSegment); }

void ShiftRows(int left, int top, int right, int bottom, std::uint8_t attribute, bool toLeft) {
  std::uint8_t* base = ShiftBase();
  for (int row = top; row <= bottom; ++row) {
    std::uint8_t* rowCells = base + 2 * kScreenCols * (row - 1);
    std::uint8_t* l = rowCells + 2 * (left - 1);
    const auto width = static_cast<std::size_t>(right - left);
    if (toLeft) {
      std::memmove(l, l + 2, 2 * width);
      l[2 * width] = ' ';
      l[2 * width + 1] = attribute;
    } else {
      std::memmove(l + 2, l, 2 * width);
      l[0] = ' ';
      l[1] = attribute;
    }
  }
}

void SlideBand(int top, bool toLeft) {
  for (int step = 0; step < kScreenCols; ++step) {
    ShiftRows(1, top, kScreenCols, top + 4, 7, toLeft);
    WaitMs(2);
  }
}
}  // namespace

void ResetImages() { ShiftScreenSegment = 0xB800; }

void ShowImage(const ScreenImage& picture, std::uint16_t offset) {
  const std::size_t room = pc::kTextMemBytes - std::min<std::size_t>(offset, pc::kTextMemBytes);
  std::memcpy(TextScreen() + offset, picture.data(), std::min(picture.size(), room));
}

void SetShiftScreenBase() {
  ShiftScreenSegment = pc::Pc().PeekByte(0x40, pc::bda::kVideoMode) == 7 ? 0xB000 : 0xB800;
}

void ShiftRowsLeft(int left, int top, int right, int bottom, std::uint8_t attribute) {
  ShiftRows(left, top, right, bottom, attribute, true);
}

void ShiftRowsRight(int left, int top, int right, int bottom, std::uint8_t attribute) {
  ShiftRows(left, top, right, bottom, attribute, false);
}

void BankWipe() {
  HideCursor();
  SlideBand(1, true);
  FlushKeys();
  SlideBand(6, false);
  FlushKeys();
  SlideBand(11, true);
  FlushKeys();
  SlideBand(16, false);
  FlushKeys();
  SlideBand(21, true);
  ShowCursor();
  FlushKeys();
}

void ScrollOff() {
  for (int i = 0; i < kScreenRows; ++i) {
    MoveCursor(1, 1);
    DeleteLine();
    WaitMs(10);
  }
}

void ShowCreditsPage() {
  std::memset(TextScreen(), 0, pc::kTextMemBytes);
  ShowImage(CreditsImage);
}

}  // namespace console
