// The single-line field editor: edits one text inside a fixed-width field
// of the text screen, shows the insert/overwrite mode and the Caps and Num
// Lock states in the status frame at the top right, and reports the key
// that ended the edit.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace form {

// A set of character codes: code n is bit (n mod 8) of byte (n div 8).
struct CharSet {
  std::array<std::uint8_t, 32> bits{};

  constexpr bool Contains(std::uint8_t code) const { return (bits[code / 8] >> (code % 8)) & 1; }
  constexpr CharSet& Add(std::uint8_t code) {
    bits[code / 8] = static_cast<std::uint8_t>(bits[code / 8] | 1 << (code % 8));
    return *this;
  }
  constexpr CharSet& AddRange(std::uint8_t from, std::uint8_t to) {
    for (int c = from; c <= to; ++c) Add(static_cast<std::uint8_t>(c));
    return *this;
  }
  constexpr CharSet& AddAll(std::string_view codes) {
    for (const char c : codes) Add(static_cast<std::uint8_t>(c));
    return *this;
  }
  constexpr CharSet& AddAll(std::initializer_list<std::uint8_t> codes) {
    for (const std::uint8_t c : codes) Add(c);
    return *this;
  }
};

// Edits a text in the field of maximumLength cells from (column, row).
// Only the first characters of the fill and mask texts count: fill shows in
// the empty cells (a space when empty), mask replaces every character shown
// (none when empty). cursorPosition -1 starts behind the text. The key that
// ended the edit goes to exitKey: 9 Tab, 13 Enter, 27 Esc, or the scan code
// of F1-F10, Up, PgUp, Down, PgDn. Returns the text as edited.
std::string EditField(int column, int row, std::string initialText, std::string fillText, std::string maskText,
                      std::int16_t maximumLength, std::int16_t cursorPosition, const CharSet& allowedCharacters,
                      bool insertMode, std::uint8_t& exitKey);

}  // namespace form
