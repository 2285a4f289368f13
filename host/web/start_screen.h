// What the page shows before the program starts: a browser plays sound only
// after the user has pressed something, so the program waits for that on a
// screen of the emulated PC, written in the report's colours.
#pragma once

#include <cstdint>
#include <string_view>


namespace host::web {

// The start screen's lines, in the colour-code form of the system's texts
// (|08 grey, |15 white, |07 light grey), each with its screen row.
struct StartLine {
  int row;  // 1-25
  std::string_view piped;
};
extern const StartLine kStartLines[2];

// Writes the start screen into colour text memory (mode 3, page 0, at
// B800h): the cells of every line, the rest blank in colour 7 on black.
void DrawStartScreen(std::uint8_t* text);

}  // namespace host::web
