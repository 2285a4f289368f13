#include "host/web/screen_text.h"

#include "pc/cp437.h"

namespace host::web {

ShownCells CellsShown(const pc::DisplayState& s) {
  ShownCells cells{};
  if (s.ScreenBlanked()) return cells;
  for (int row = 0; row < pc::kRows; ++row) {
    const int first = pc::SourceOfScanLine(s.crtc, row * pc::kCellHeight + pc::kCellHeight / 2).firstCell;
    for (int c = 0; c < pc::kCols; ++c)
      cells[static_cast<std::size_t>(row * pc::kCols + c)] = s.mem[static_cast<std::size_t>(2 * pc::WrapCell(first + c))];
  }
  return cells;
}

std::string ScreenText(const ShownCells& cells) {
  std::string out;
  for (int row = 0; row < pc::kRows; ++row) {
    if (row > 0) out += '\n';
    std::string line;
    std::size_t kept = 0;  // the length up to the last cell that is not blank
    for (int c = 0; c < pc::kCols; ++c) {
      const std::uint8_t ch = cells[static_cast<std::size_t>(row * pc::kCols + c)];
      // An empty cell and the blank glyphs read as a space.
      if (ch == 0 || ch == ' ' || ch == 0xFF) {
        line += ' ';
        continue;
      }
      pc::AppendUtf8(line, pc::kCp437[ch]);
      kept = line.size();
    }
    line.resize(kept);
    out += line;
  }
  return out;
}

}  // namespace host::web
