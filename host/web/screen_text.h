// The text screen as a screen reader, the browser's find and its copy take
// it: the 25 rows the picture shows, in Unicode.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pc/display.h"

namespace host::web {

// The character bytes of the 25 rows the display shows (by its start
// address and line compare, as the middle scan line of each row has them),
// row by row; all 0 on a blanked screen. Cheap enough for every frame.
using ShownCells = std::array<std::uint8_t, pc::kCols * pc::kRows>;
ShownCells CellsShown(const pc::DisplayState& s);

// Those rows, each as UTF-8 without its trailing blanks, joined by line
// ends; empty cells are blanks.
std::string ScreenText(const ShownCells& cells);
inline std::string ScreenText(const pc::DisplayState& s) { return ScreenText(CellsShown(s)); }

}  // namespace host::web
