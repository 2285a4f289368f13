// The picture source format: a ScreenImage as three 80x25 text grids
// (glyphs, foreground, background) that artists edit and diff as text, and
// fragments (smaller grids in the same syntax) that pictures place, so that
// art used in several pictures has one source.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pic {

inline constexpr int kCols = 80;
inline constexpr int kRows = 25;
inline constexpr std::size_t kImageBytes = kCols * kRows * 2;

// 80x25 cells, character then attribute, row by row.
using Image = std::array<std::uint8_t, kImageBytes>;

struct Picture {
  std::string name;
  Image image{};
  // Every file its 'place' lines drew from, nested ones too, each once: what
  // the build must watch besides the picture itself.
  std::vector<std::string> placed;
};

// Gives the text of a file a 'place' line names (its path already joined to
// the folder of the file holding that line); false if it cannot be read.
using ReadText = std::function<bool(const std::string& path, std::string& text)>;
bool ReadTextFile(const std::string& path, std::string& text);

// Parses a .pic text; source is its path, for messages and for finding placed
// files. On failure returns false and sets error to one line
// "file:line:column: what is wrong" (column left out where a whole line is).
bool Parse(std::string_view text, std::string_view source, Picture& out, std::string& error,
           const ReadText& read = ReadTextFile);

// Writes a .pic text for a binary image. Cells the format cannot say exactly
// (blink bit, character 0 in colour) are written as near as possible and
// listed in notes, one per line.
std::string Write(const Picture& picture, std::string& notes);

}  // namespace pic
