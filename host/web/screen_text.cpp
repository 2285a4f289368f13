#include "host/web/screen_text.h"

#include "pc/cp437.h"

namespace host::web {

std::string ScreenText(const pc::DisplayState& s) {
  std::string out;
  for (int row = 0; row < pc::kRows; ++row) {
    if (row > 0) out += '\n';
    if (s.ScreenBlanked()) continue;
    const int first = pc::SourceOfScanLine(s.crtc, row * pc::kCellHeight + pc::kCellHeight / 2).firstCell;
    std::string line;
    std::size_t kept = 0;  // the length up to the last cell that is not blank
    for (int c = 0; c < pc::kCols; ++c) {
      const std::uint8_t ch = s.mem[static_cast<std::size_t>(2 * pc::WrapCell(first + c))];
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
