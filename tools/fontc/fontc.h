// The font compiler's pieces: the glyph drawing format, the console font
// reader and the PNG sheet. Each reports its errors as one line in `error`.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace fontc {

constexpr int kGlyphs = 256;
constexpr int kRows = 16;
using Font = std::array<std::uint8_t, kGlyphs * kRows>;

// Reads the drawing format; `name` is used in file:line messages.
bool ParseDrawing(const std::string& text, const std::string& name, Font& font, std::string& error);

// Writes the drawing format, each glyph labelled with its code page 437 meaning.
std::string WriteDrawing(const Font& font);

// Reads a gzip'd or plain PSF1/PSF2 console font and places its glyphs at
// their code page 437 positions through the font's Unicode table.
bool ReadConsoleFont(const std::string& path, Font& font, std::string& error, std::string& warnings);

// Renders the 16x16 table of glyphs, or the lines of `text` (UTF-8) when it
// is not empty, in 9-pixel cells with the ninth-column rule.
bool WriteSheet(const Font& font, const std::string& text, const std::string& path, std::string& error);

}  // namespace fontc
