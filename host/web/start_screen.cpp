#include "host/web/start_screen.h"

#include <algorithm>
#include <cstddef>

#include "console/version.h"
#include "pc/cp437.h"
#include "pc/vga.h"

namespace host::web {

using pc::operator""_cp;

namespace {

// The version is the one the program reports; it is plain ASCII, which code
// page 437 keeps as it is.
constexpr std::size_t kVersionLength = sizeof console::kVersion - 1;

template <std::size_t A, std::size_t B>
consteval auto TitleOf(const pc::Cp437Text<A>& before, const pc::Cp437Text<B>& after) {
  pc::Cp437Text<A + kVersionLength + B> out{};
  std::size_t k = 0;
  for (std::size_t i = 0; i < A; ++i) out.bytes[k++] = before.bytes[i];
  for (std::size_t i = 0; i < kVersionLength; ++i) {
    const char c = console::kVersion[i];
    if (c < ' ' || c > '~') throw "the version is not plain ASCII";
    out.bytes[k++] = c;
  }
  for (std::size_t i = 0; i < B; ++i) out.bytes[k++] = after.bytes[i];
  return out;
}

constexpr auto kTitle = TitleOf(" |08■|15 Vorlisk|07/|152 |07"_cp, "|08, |07the Quorvane application generator"_cp);
constexpr auto kPrompt = " |08■|07 Press a key or click to start"_cp;

}  // namespace

const StartLine kStartLines[2] = {{2, kTitle.view()}, {4, kPrompt.view()}};

namespace {

// The colour codes as the system reads them: |NN, 0-15 a foreground.
void WritePipedCells(std::uint8_t* mem, int row, std::string_view text) {
  std::uint8_t attr = 0x07;
  int col = 0;
  for (std::size_t i = 0; i < text.size() && col < pc::kCols; ++i) {
    if (text[i] == '|' && i + 2 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9' &&
        text[i + 2] >= '0' && text[i + 2] <= '9') {
      const int n = (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
      if (n < 16) attr = static_cast<std::uint8_t>(n);
      i += 2;
      continue;
    }
    const std::size_t at = static_cast<std::size_t>(((row - 1) * pc::kCols + col) * 2);
    mem[at] = static_cast<std::uint8_t>(text[i]);
    mem[at + 1] = attr;
    ++col;
  }
}

}  // namespace

void DrawStartScreen(std::uint8_t* mem) {
  for (int cell = 0; cell < pc::kCols * pc::kRows; ++cell) {
    mem[static_cast<std::size_t>(cell) * 2] = ' ';
    mem[static_cast<std::size_t>(cell) * 2 + 1] = 0x07;
  }
  for (const StartLine& line : kStartLines) WritePipedCells(mem, line.row, line.piped);
}

}  // namespace host::web
