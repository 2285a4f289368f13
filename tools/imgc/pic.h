// The picture source format: a ScreenImage as three 80x25 text grids
// (glyphs, foreground, background) that artists edit and diff as text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pic {

inline constexpr int kCols = 80;
inline constexpr int kRows = 25;
inline constexpr std::size_t kImageBytes = kCols * kRows * 2;

// 80x25 cells, character then attribute, row by row.
using Image = std::array<std::uint8_t, kImageBytes>;

struct Picture {
  std::string name;
  Image image{};
};

// Parses a .pic text. On failure returns false and sets error to one line
// "source:line:column: what is wrong".
bool Parse(std::string_view text, std::string_view source, Picture& out, std::string& error);

// Writes a .pic text for a binary image. Cells the format cannot say exactly
// (blink bit, character 0 in colour) are written as near as possible and
// listed in notes, one per line.
std::string Write(const Picture& picture, std::string& notes);

}  // namespace pic
