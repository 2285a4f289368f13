// The glyph drawing format: one block a glyph, in order 0x00-0xFF.
//
//   glyph 0x41 'A'        header: number, then the code page 437 meaning as
//   ..####..              'c' or U+XXXX (checked when present); then 16 rows
//   ...                   of 8 pixels, '#' ink and '.' blank, top row first.
//
// Lines starting with ';' are comments; blank lines may separate blocks.
#include <cstdio>
#include <sstream>
#include <string_view>

#include "fontc.h"
#include "pc/cp437.h"

namespace fontc {

namespace {

// Pads with zeros to at least the given number of digits and never cuts: Hex(0x41, 4) is "0041".
std::string Hex(int v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

// The result is a view into the caller's text and lives no longer than it. Dropping a trailing
// carriage return lets files with CRLF line ends parse.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Parses "'c'" or "U+XXXX"; false when it is neither.
bool ParseLabel(std::string_view s, char32_t& cp) {
  // Three characters are the least that can hold something between the quotes, so ''' is a valid
  // label for the quote itself.
  if (s.size() >= 3 && s.front() == '\'' && s.back() == '\'') {
    std::string_view inner = s.substr(1, s.size() - 2);
    std::size_t i = 0;
    cp = pc::DecodeUtf8(inner, i);
    // The quotes must hold exactly one character, and U+FFFD, the replacement character, is
    // refused.
    return i == inner.size() && cp != 0xFFFD;
  }
  // A length of 6 means at least four digits, so U+41 is refused and U+0041 taken.
  if (s.size() >= 6 && (s[0] == 'U' || s[0] == 'u') && s[1] == '+') {
    cp = 0;
    for (char c : s.substr(2)) {
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      cp = cp * 16 + static_cast<char32_t>(d);
    }
    return true;
  }
  return false;
}

// A label that reads well in a diff: the glyph itself, except for the
// invisible ones.
std::string LabelFor(int g) {
  const char32_t cp = pc::kCp437[static_cast<std::size_t>(g)];
  if (cp == 0) return "";
  // A no-break space between quotes would look like the label of glyph 0x20.
  if (cp == 0x00A0) return " U+00A0";
  std::string s = " '";
  pc::AppendUtf8(s, cp);
  return s + "'";
}

}  // namespace

bool ParseDrawing(const std::string& text, const std::string& name, Font& font, std::string& error) {
  // Cleared first and filled row by row, so after a failure the font may be partly drawn and
  // should not be used.
  font.fill(0);
  std::istringstream in(text);
  std::string raw;
  int lineNo = 0;
  int glyph = -1;      // the block being read
  // Starting at kRows means that no block is open, so the first header is not taken for the end of
  // a short one.
  int rows = kRows;    // rows read of it
  int headerLine = 0;
  auto fail = [&](int line, const std::string& msg) {
    error = name + ":" + std::to_string(line) + ": " + msg;
    return false;
  };
  auto blockShort = [&]() {
    // Points at the block's header, not at the later line where the shortage was noticed.
    return fail(headerLine, "glyph 0x" + Hex(glyph, 2) + " has " + std::to_string(rows) + " rows, expected 16");
  };
  while (std::getline(in, raw)) {
    ++lineNo;
    const std::string_view line = Trim(raw);
    // Skipped before any other test, so a comment may stand between the rows of a glyph; a blank
    // line there is an error.
    if (!line.empty() && line.front() == ';') continue;
    if (line.rfind("glyph", 0) == 0) {
      if (rows < kRows) return blockShort();
      std::string_view rest = Trim(line.substr(5));
      if (rest.size() < 4 || rest[0] != '0' || (rest[1] != 'x' && rest[1] != 'X'))
        return fail(lineNo, "expected a glyph number like 0x41");
      int g = 0;
      std::size_t i = 2;
      for (; i < rest.size() && rest[i] != ' ' && rest[i] != '\t'; ++i) {
        const char c = rest[i];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        // Testing g before it is multiplied keeps a long number from overflowing: in 0x1000 the
        // last digit is refused, as g is already 0x100.
        if (d < 0 || g > 0xFF) return fail(lineNo, "bad glyph number '" + std::string(rest.substr(0, i + 1)) + "'");
        g = g * 16 + d;
      }
      // i is still 2 when no digit follows 0x. The range test catches 0x100, which the loop lets
      // through because no further digit comes.
      if (i == 2 || g > 0xFF) return fail(lineNo, "glyph number out of range 0x00-0xFF");
      if (g <= glyph) return fail(lineNo, "duplicate or out-of-order glyph 0x" + Hex(g, 2) + " after 0x" + Hex(glyph, 2));
      // Names the first glyph of the gap: 0x43 straight after 0x41 reports 0x42 as missing.
      if (g != glyph + 1) return fail(lineNo, "glyph 0x" + Hex(glyph + 1, 2) + " missing before 0x" + Hex(g, 2));
      const std::string_view label = Trim(rest.substr(i));
      if (!label.empty()) {
        char32_t cp = 0;
        if (!ParseLabel(label, cp)) return fail(lineNo, "bad label '" + std::string(label) + "', expected 'c' or U+XXXX");
        const char32_t want = pc::kCp437[static_cast<std::size_t>(g)];
        if (cp != want)
          return fail(lineNo, "glyph 0x" + Hex(g, 2) + " is labelled U+" + Hex(static_cast<int>(cp), 4) +
                                  " but code page 437 shows U+" + Hex(static_cast<int>(want), 4) + " there");
      }
      // The state moves on only once the whole header has been accepted.
      glyph = g;
      rows = 0;
      headerLine = lineNo;
      continue;
    }
    if (line.empty()) {
      if (rows < kRows) return blockShort();
      continue;
    }
    if (glyph < 0 || rows == kRows) return fail(lineNo, "expected 'glyph 0xNN', found '" + std::string(line) + "'");
    std::size_t width = 0;
    std::uint8_t bits = 0;
    for (std::size_t i = 0; i < line.size();) {
      const std::size_t at = i;
      // Decoding whole characters lets the message quote a stray multibyte character in full, and
      // moves i past it.
      const char32_t c = pc::DecodeUtf8(line, i);
      if (c != '#' && c != '.')
        return fail(lineNo, "bad character '" + std::string(line.substr(at, i - at)) + "' in a row (use '#' ink, '.' blank)");
      // The leftmost pixel is bit 7, so "..####.." gives 0x3C. Pixels beyond the eighth are
      // counted but not stored, so the error can state the row's true width.
      if (width < 8 && c == '#') bits = static_cast<std::uint8_t>(bits | (0x80u >> width));
      ++width;
    }
    if (width != 8) return fail(lineNo, "row has " + std::to_string(width) + " pixels, expected 8");
    font[static_cast<std::size_t>(glyph * kRows + rows)] = bits;
    ++rows;
  }
  if (rows < kRows) return blockShort();
  if (glyph < kGlyphs - 1) {
    // Gives a range unless 0xFF alone is absent. With no glyph read at all, glyph is -1 and the
    // range is 0x00-0xFF.
    error = name + ":" + std::to_string(lineNo) + ": glyph 0x" + Hex(glyph + 1, 2) + (glyph == kGlyphs - 2 ? "" : "-0xFF") + " missing";
    return false;
  }
  return true;
}

// Writes the glyphs in the order and header form ParseDrawing expects, with labels from the table
// it checks them against.
std::string WriteDrawing(const Font& font) {
  std::string out;
  for (int g = 0; g < kGlyphs; ++g) {
    if (g) out += '\n';
    out += "glyph 0x" + Hex(g, 2) + LabelFor(g) + "\n";
    for (int r = 0; r < kRows; ++r) {
      const std::uint8_t bits = font[static_cast<std::size_t>(g * kRows + r)];
      for (int x = 0; x < 8; ++x) out += (bits & (0x80u >> x)) ? '#' : '.';
      out += '\n';
    }
  }
  return out;
}

}  // namespace fontc
