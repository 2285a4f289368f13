// Register-level display effects of the text mode: the program's font,
// blanking, the split screen and smooth scrolling.
#pragma once

#include <cstdint>

namespace console {

void LoadUserFont();
void ResetTextMode();
std::uint8_t ScreenOff();
void ScreenOn(std::uint8_t saved);
void SetLineCompare(std::uint16_t scanLine);
void SetStartAddress(std::uint16_t cell);
void ScrollToScanLine(std::uint16_t position);
void SetPresetRowScan(std::uint8_t value);

}  // namespace console
