/*
 * Programs the display's sequencer and CRT controller through index and data ports, and sets font
 * and mode through the video BIOS. Registers shared with other settings are read first and changed
 * bit by bit. ScreenOff hands back the clocking value that ScreenOn needs to undo it.
 */
#include "console/display.h"

#include "assets/assets.h"
#include "pc/pc.h"

namespace console {

namespace {
constexpr std::uint16_t kSeqIndex = 0x3C4, kSeqData = 0x3C5;
constexpr std::uint16_t kCrtcIndex = 0x3D4, kCrtcData = 0x3D5;
constexpr std::uint16_t kInputStatus = 0x3DA;
constexpr std::uint8_t kClockingMode = 0x01, kOverflow = 0x07, kPresetRowScan = 0x08, kMaxScanLine = 0x09,
                       kStartHigh = 0x0C, kStartLow = 0x0D, kLineCompare = 0x18;
constexpr std::uint8_t kScreenDisable = 0x20;
constexpr std::uint8_t kRetrace = 0x08;

void WriteCrtc(std::uint8_t index, std::uint8_t value) {
  pc::Pc().Out(kCrtcIndex, index);
  pc::Pc().Out(kCrtcData, value);
}

std::uint8_t ReadCrtc(std::uint8_t index) {
  pc::Pc().Out(kCrtcIndex, index);
  return pc::Pc().In(kCrtcData);
}

// A word sent to the index port puts its low byte there and its high byte in the data port,
// selecting and writing in one go.
std::uint16_t IndexValue(std::uint8_t index, std::uint8_t value) {
  return static_cast<std::uint16_t>(value << 8 | index);
}
}  // namespace

void LoadUserFont() {
  pc::Regs r;
  r.ax = 0x1100;
  r.bx = 0x1000;  // 16 bytes a glyph, block 0
  r.cx = 255;     // glyph 255 keeps the adapter's own
  r.dx = 0;
  r.farPtr = assets::ScreenFont.data();
  pc::Pc().Int(0x10, r);
}

void ResetTextMode() {
  pc::Regs r;
  // A mode set brings back the adapter's font, so LoadUserFont must follow if the program's own is
  // wanted.
  r.ax = 0x0003;
  pc::Pc().Int(0x10, r);
}

std::uint8_t ScreenOff() {
  pc::Machine& m = pc::Pc();
  m.Out(kSeqIndex, kClockingMode);
  const std::uint8_t saved = m.In(kSeqData);
  m.Out(kSeqData, saved | kScreenDisable);
  return saved;
}

void ScreenOn(std::uint8_t saved) {
  pc::Pc().Out(kSeqIndex, kClockingMode);
  pc::Pc().Out(kSeqData, saved);
}

// The ten-bit line is spread over three registers: 400 (0x190) puts 0x90 in line compare, 1 in
// overflow bit 4 and 0 in maximum scan line bit 6.
void SetLineCompare(std::uint16_t scanLine) {
  WriteCrtc(kLineCompare, static_cast<std::uint8_t>(scanLine & 0xFF));
  const std::uint8_t overflow = ReadCrtc(kOverflow);
  WriteCrtc(kOverflow, static_cast<std::uint8_t>((overflow & ~0x10) | ((scanLine >> 8) & 1) << 4));
  const std::uint8_t maxScan = ReadCrtc(kMaxScanLine);
  WriteCrtc(kMaxScanLine, static_cast<std::uint8_t>((maxScan & ~0x40) | ((scanLine >> 9) & 1) << 6));
}

void SetStartAddress(std::uint16_t cell) {
  WriteCrtc(kStartLow, static_cast<std::uint8_t>(cell & 0xFF));
  WriteCrtc(kStartHigh, static_cast<std::uint8_t>(cell >> 8));
}

void ScrollToScanLine(std::uint16_t position) {
  pc::Machine& m = pc::Pc();
  // The address counts cells: position 37 starts at 2 x 80 = 160 and leaves 5 scan lines for the
  // preset row scan.
  const auto start = static_cast<std::uint16_t>((position / 16) * 80);
  m.OutW(kCrtcIndex, IndexValue(kStartHigh, static_cast<std::uint8_t>(start >> 8)));
  m.OutW(kCrtcIndex, IndexValue(kStartLow, static_cast<std::uint8_t>(start & 0xFF)));
  // The new start address takes effect at the retrace, so the fine offset waits for it; written
  // earlier, it could shift the old rows. Waiting for the end then keeps each call to its own
  // frame.
  while (!(m.In(kInputStatus) & kRetrace)) {
  }
  WriteCrtc(kPresetRowScan, static_cast<std::uint8_t>(position % 16));
  while (m.In(kInputStatus) & kRetrace) {
  }
}

void SetPresetRowScan(std::uint8_t value) { WriteCrtc(kPresetRowScan, value); }

}  // namespace console
