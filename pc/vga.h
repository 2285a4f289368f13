// The VGA adapter in 80x25 colour text mode: its registers as the ports see
// them, the colour table and the character generator. What the screen shows
// from them is the display model's (display.h).
#pragma once

#include <array>
#include <cstdint>

namespace pc {

inline constexpr int kCols = 80;
inline constexpr int kRows = 25;
inline constexpr int kCellWidth = 9;
inline constexpr int kCellHeight = 16;
inline constexpr int kFrameWidth = kCols * kCellWidth;    // 720
inline constexpr int kFrameHeight = kRows * kCellHeight;  // 400
inline constexpr int kTextMemBytes = 32768;

using TextMemory = std::array<std::uint8_t, kTextMemBytes>;
// 256 glyphs of 16 scan lines, bit 7 the leftmost pixel.
using Font = std::array<std::uint8_t, 256 * 16>;
using DacTable = std::array<std::array<std::uint8_t, 3>, 256>;

// The CRTC registers the system programs, by name.
struct CrtcRegs {
  std::uint8_t overflow = 0x1F;        // 07h, bit 4 is line compare bit 8
  std::uint8_t presetRowScan = 0;      // 08h
  std::uint8_t maxScanLine = 0x4F;     // 09h, bit 6 is line compare bit 9
  std::uint8_t cursorStart = 0x0D;     // 0Ah, bit 5 hides the cursor
  std::uint8_t cursorEnd = 0x0E;       // 0Bh
  std::uint8_t startHigh = 0;          // 0Ch
  std::uint8_t startLow = 0;           // 0Dh
  std::uint8_t cursorHigh = 0;         // 0Eh
  std::uint8_t cursorLow = 0;          // 0Fh
  std::uint8_t lineCompare = 0xFF;     // 18h
  std::array<std::uint8_t, 0x19> other{};  // the rest, kept as written

  std::uint16_t StartAddress() const { return static_cast<std::uint16_t>(startHigh << 8 | startLow); }
  std::uint16_t CursorLocation() const { return static_cast<std::uint16_t>(cursorHigh << 8 | cursorLow); }
  std::uint16_t LineCompare() const {
    return static_cast<std::uint16_t>(lineCompare | ((overflow >> 4) & 1) << 8 | ((maxScanLine >> 6) & 1) << 9);
  }
  bool operator==(const CrtcRegs&) const = default;
};

class Vga {
 public:
  Vga();

  // Mode 3 as the BIOS sets it: registers, colour table, font; memory is the
  // caller's.
  void SetMode3(const Font& adapterFont);

  std::uint8_t In(std::uint16_t port, bool inRetrace);
  void Out(std::uint16_t port, std::uint8_t value);

  // Loads count glyphs from first onwards (16 bytes each).
  void LoadGlyphs(const std::uint8_t* glyphs, int first, int count);

  const CrtcRegs& Crtc() const { return crtc_; }
  CrtcRegs& Crtc() { return crtc_; }
  const DacTable& Dac() const { return dac_; }
  const Font& CurrentFont() const { return font_; }
  const std::array<std::uint8_t, 16>& AttrPalette() const { return attrPalette_; }
  std::uint8_t ClockingMode() const { return seq_[1]; }

 private:
  std::array<std::uint8_t, 5> seq_{};
  std::uint8_t seqIndex_ = 0;
  CrtcRegs crtc_{};
  std::uint8_t crtcIndex_ = 0;
  DacTable dac_{};
  std::uint8_t dacReadIndex_ = 0;
  std::uint8_t dacWriteIndex_ = 0;
  std::uint8_t dacReadComponent_ = 0;
  std::uint8_t dacWriteComponent_ = 0;
  std::array<std::uint8_t, 3> dacWriteLatch_{};
  std::uint8_t dacState_ = 0;  // 3C7h read-back: 0 = write mode, 3 = read mode
  std::array<std::uint8_t, 16> attrPalette_{};
  Font font_{};

  std::uint8_t* CrtcRegister(std::uint8_t index);
};

}  // namespace pc
