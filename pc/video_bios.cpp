// Interrupt 10h: mode set, cursor, scrolling, the character under the
// cursor, teletype output, the user font load, and the VESA BIOS's
// controller information where the host has one.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "assets/rom_font.h"
#include "pc/pc.h"

namespace pc {

void Machine::Video(Regs& r) {
  switch (r.ah()) {
    case 0x00: SetMode(r.al() & 0x7F); break;
    case 0x01: SetCursorType(r.ch(), r.cl()); break;
    case 0x02: SetCursorPos(r.dl(), r.dh()); break;
    case 0x03:
      r.set_dl(bdaBytes_[bda::kCursorPos]);
      r.set_dh(bdaBytes_[bda::kCursorPos + 1]);
      r.set_cl(bdaBytes_[bda::kCursorType]);
      r.set_ch(bdaBytes_[bda::kCursorType + 1]);
      break;
    case 0x06:
      ScrollUp(r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
      break;
    case 0x08: {
      const int cell = bdaBytes_[bda::kCursorPos + 1] * kCols + bdaBytes_[bda::kCursorPos];
      r.set_al(colourText_[static_cast<std::size_t>(2 * cell)]);
      r.set_ah(colourText_[static_cast<std::size_t>(2 * cell + 1)]);
      break;
    }
    case 0x0E: Teletype(r.al()); break;
    case 0x0F:
      r.set_al(bdaBytes_[bda::kVideoMode]);
      r.set_ah(bdaBytes_[bda::kColumns]);
      r.bx = static_cast<std::uint16_t>(r.bx & 0x00FF);
      break;
    case 0x11:
      if ((r.al() == 0x00 || r.al() == 0x10) && r.farPtr != nullptr) {
        // Load user font: BH bytes a glyph, CX glyphs from DX on.
        const int height = std::min<int>(r.bh(), 16);
        const auto* src = static_cast<const std::uint8_t*>(r.farPtr);
        for (int i = 0; i < r.cx; ++i) {
          std::uint8_t glyph[16] = {};
          std::memcpy(glyph, src + i * r.bh(), static_cast<std::size_t>(height));
          vga_.LoadGlyphs(glyph, (r.dx + i) & 0xFF, 1);
        }
      }
      break;
    case 0x4F:
      if (r.al() == 0x00 && vesaBios_) VesaControllerInfo(r);
      break;  // without a VESA BIOS, AX stays
    default:
      break;
  }
}

namespace {
// Where the VESA BIOS keeps its strings and mode list in the video ROM.
constexpr std::uint16_t kRomSegment = 0xC000;
constexpr std::uint16_t kOemString = 0x7F00, kVendorName = 0x7F20, kProductName = 0x7F40,
                        kProductRevision = 0x7F60, kModeList = 0x7F70;
constexpr std::string_view kOemText = "Emulated VGA";
constexpr std::string_view kVendorText = "Vorlisk/2";
constexpr std::string_view kProductText = "Emulated text-mode VGA";
constexpr std::string_view kRevisionText = "1.0";

void PutWord(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v & 0xFF);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutFarPointer(std::uint8_t* p, std::uint16_t offset) {
  PutWord(p, offset);
  PutWord(p + 2, kRomSegment);
}
}  // namespace

void Machine::WriteVideoRom() {
  auto put = [this](std::uint16_t at, std::string_view text) {
    std::copy(text.begin(), text.end(), videoRom_.begin() + at);  // zero-terminated by the empty ROM
  };
  put(kOemString, kOemText);
  put(kVendorName, kVendorText);
  put(kProductName, kProductText);
  put(kProductRevision, kRevisionText);
  // No mode beyond the standard ones: the list is its terminator alone.
  PutWord(videoRom_.data() + kModeList, 0xFFFF);
}

// Function 4F00h: the 512-byte VBE 2.0 controller information block at ES:DI.
void Machine::VesaControllerInfo(Regs& r) {
  auto* block = static_cast<std::uint8_t*>(r.buffer);
  if (block == nullptr) {
    r.ax = 0x014F;  // supported, but failed
    return;
  }
  std::fill_n(block, 512, std::uint8_t{0});
  std::copy_n("VESA", 4, block);
  PutWord(block + 0x04, 0x0200);            // version 2.0
  PutFarPointer(block + 0x06, kOemString);  // capabilities at 0Ah stay 0: a 6-bit DAC, VGA-compatible
  PutFarPointer(block + 0x0E, kModeList);
  PutWord(block + 0x12, 4);                 // 256 KB of video memory, in 64 KB blocks
  PutWord(block + 0x14, 0x0100);            // OEM software revision
  PutFarPointer(block + 0x16, kVendorName);
  PutFarPointer(block + 0x1A, kProductName);
  PutFarPointer(block + 0x1E, kProductRevision);
  r.ax = 0x004F;
}

void Machine::SetMode(std::uint8_t mode) {
  (void)mode;  // every mode this machine knows is 80x25 colour text
  vga_.SetMode3(assets::AdapterFont);
  for (std::size_t i = 0; i < colourText_.size(); i += 2) {
    colourText_[i] = 0x20;
    colourText_[i + 1] = 0x07;
  }
  bdaBytes_[bda::kVideoMode] = 3;
  bdaBytes_[bda::kColumns] = kCols;
  bdaBytes_[bda::kColumns + 1] = 0;
  SetCursorType(0x06, 0x07);
  SetCursorPos(0, 0);
}

void Machine::SetCursorPos(std::uint8_t col, std::uint8_t row) {
  bdaBytes_[bda::kCursorPos] = col;
  bdaBytes_[bda::kCursorPos + 1] = row;
  const auto loc = static_cast<std::uint16_t>(row * kCols + col);
  vga_.Crtc().cursorHigh = static_cast<std::uint8_t>(loc >> 8);
  vga_.Crtc().cursorLow = static_cast<std::uint8_t>(loc & 0xFF);
}

void Machine::SetCursorType(std::uint8_t start, std::uint8_t end) {
  bdaBytes_[bda::kCursorType] = end;
  bdaBytes_[bda::kCursorType + 1] = start;
  // The BIOS gives shapes on an 8-line scale and stretches them over the
  // 16-line cell; the off bit and the bit above it pass through.
  auto stretch = [](int line, int extra) { return static_cast<std::uint8_t>(std::min(15, 2 * line + extra)); };
  vga_.Crtc().cursorStart = static_cast<std::uint8_t>(stretch(start & 0x1F, 1) | (start & 0x60));
  vga_.Crtc().cursorEnd = stretch(end & 0x1F, 0);
}

void Machine::ScrollUp(std::uint8_t lines, std::uint8_t attr, std::uint8_t top, std::uint8_t left,
                       std::uint8_t bottom, std::uint8_t right) {
  bottom = std::min<std::uint8_t>(bottom, kRows - 1);
  right = std::min<std::uint8_t>(right, kCols - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  const int n = (lines == 0 || lines > height) ? height : lines;
  auto cell = [&](int row, int col) { return colourText_.data() + 2 * (row * kCols + col); };
  const auto width = static_cast<std::size_t>(right - left + 1);
  for (int row = top; row <= bottom; ++row) {
    if (row + n <= bottom) {
      std::memmove(cell(row, left), cell(row + n, left), 2 * width);
    } else {
      std::uint8_t* p = cell(row, left);
      for (std::size_t c = 0; c < width; ++c) {
        p[2 * c] = 0x20;
        p[2 * c + 1] = attr;
      }
    }
  }
}

void Machine::Teletype(std::uint8_t ch) {
  std::uint8_t col = bdaBytes_[bda::kCursorPos];
  std::uint8_t row = bdaBytes_[bda::kCursorPos + 1];
  auto lineFeed = [&]() {
    if (row < kRows - 1) {
      ++row;
    } else {
      ScrollUp(1, colourText_[static_cast<std::size_t>(2 * (row * kCols + col) + 1)], 0, 0, kRows - 1, kCols - 1);
    }
  };
  switch (ch) {
    case 7: host_.Bell(); return;
    case 8: if (col > 0) --col; break;
    case 10: lineFeed(); break;
    case 13: col = 0; break;
    default:
      colourText_[static_cast<std::size_t>(2 * (row * kCols + col))] = ch;
      if (++col == kCols) {
        col = 0;
        lineFeed();
      }
  }
  SetCursorPos(col, row);
}

}  // namespace pc
