// The text screen as a screen reader, the browser's find and its copy take
// it: the 25 rows the picture shows, in Unicode.
#pragma once

#include <string>

#include "pc/display.h"

namespace host::web {

// The rows the display shows (by its start address and line compare, as
// the picture's middle scan line of each row has them), each as UTF-8
// without its trailing blanks, joined by line ends; empty cells are blanks.
// A blanked screen shows no text.
std::string ScreenText(const pc::DisplayState& s);

}  // namespace host::web
