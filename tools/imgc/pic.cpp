// The .pic reader and writer. Errors name the exact line and column, counted
// in code points, because artists fix them by hand in a text editor.
#include "tools/imgc/pic.h"

#include <optional>
#include <sstream>
#include <vector>

#include "pc/cp437.h"

namespace pic {

namespace {

enum Grid { kChars, kFg, kBg, kGridCount };
constexpr const char* kGridNames[kGridCount] = {"chars", "fg", "bg"};

struct Line {
  int number;  // 1-based
  std::string_view text;
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  int number = 1;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back({number++, line});
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Decodes a whole line; reports the column of the first malformed sequence.
bool DecodeLine(std::string_view s, std::vector<char32_t>& out, int& badColumn) {
  out.clear();
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t at = i;
    const char32_t cp = pc::DecodeUtf8(s, i);
    if (cp == 0xFFFD && s.substr(at, 3) != "\xEF\xBF\xBD") {
      badColumn = static_cast<int>(out.size()) + 1;
      return false;
    }
    out.push_back(cp);
  }
  return true;
}

std::string Describe(char32_t cp) {
  std::string s = "'";
  if (cp >= 0x20) pc::AppendUtf8(s, cp);
  char hex[16];
  std::snprintf(hex, sizeof hex, "' (U+%04X)", static_cast<unsigned>(cp));
  return s + hex;
}

std::optional<int> HexDigit(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return std::nullopt;
}

}  // namespace

bool Parse(std::string_view text, std::string_view source, Picture& out, std::string& error) {
  auto fail = [&](int line, int column, const std::string& what) {
    std::ostringstream s;
    s << source << ':' << line;
    if (column > 0) s << ':' << column;
    s << ": " << what;
    error = s.str();
    return false;
  };

  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // editors' byte order mark
  const std::vector<Line> lines = SplitLines(text);

  std::optional<std::string> name;
  int nameLine = 0;
  // grids[g][r][c]: the code point of each cell, as written.
  std::vector<std::vector<char32_t>> grids[kGridCount];
  int gridLine[kGridCount] = {};  // line of each section's keyword, 0 = not seen
  std::vector<int> rowLine[kGridCount];
  int current = -1;  // the grid whose rows are being read
  std::vector<char32_t> cps;

  for (const Line& line : lines) {
    const std::string_view trimmed = Trim(line.text);
    if (trimmed.empty() || line.text.front() == '#') continue;
    if (line.text.front() == '[') {
      if (current < 0)
        return fail(line.number, 1, "grid row outside a section (a 'chars', 'fg' or 'bg' line must come first)");
      auto& grid = grids[current];
      if (grid.size() == kRows)
        return fail(line.number, 1,
                    std::string("more than 25 rows in the '") + kGridNames[current] + "' section");
      // Trailing blanks after the closing ']' are an editor's, not the artist's.
      std::string_view row = line.text;
      if (Trim(row).back() == ']') row = row.substr(0, row.find_last_not_of(" \t") + 1);
      int bad = 0;
      if (!DecodeLine(row, cps, bad)) return fail(line.number, bad, "malformed UTF-8");
      if (cps.size() < kCols + 2 || cps[kCols + 1] != ']')
        return fail(line.number, static_cast<int>(cps.size()),
                    "a row is '[', exactly 80 characters, ']'; this one has " +
                        std::to_string(cps.size() >= 2 && cps.back() == ']' ? cps.size() - 2 : cps.size() - 1) +
                        " characters" + (cps.back() == ']' ? "" : " and no closing ']'"));
      if (cps.size() > kCols + 2)
        return fail(line.number, kCols + 3, "text after the closing ']' of an 80-character row");
      grid.emplace_back(cps.begin() + 1, cps.begin() + 1 + kCols);
      rowLine[current].push_back(line.number);
      continue;
    }
    if (current >= 0 && !grids[current].empty() && grids[current].size() < kRows)
      return fail(line.number, 1,
                  std::string("the '") + kGridNames[current] + "' section has " +
                      std::to_string(grids[current].size()) + " rows, expected 25");
    if (trimmed.substr(0, 4) == "name" && (trimmed.size() == 4 || trimmed[4] == ' ' || trimmed[4] == '\t')) {
      if (name) return fail(line.number, 1, "a second 'name' line (the first is on line " + std::to_string(nameLine) + ")");
      const std::string_view value = Trim(trimmed.substr(4));
      if (value.empty()) return fail(line.number, 5, "'name' without a name");
      name = std::string(value);
      nameLine = line.number;
      current = -1;
      continue;
    }
    bool keyword = false;
    for (int g = 0; g < kGridCount; ++g) {
      if (trimmed != kGridNames[g]) continue;
      if (gridLine[g] != 0)
        return fail(line.number, 1,
                    std::string("a second '") + kGridNames[g] + "' section (the first starts on line " +
                        std::to_string(gridLine[g]) + ")");
      gridLine[g] = line.number;
      current = g;
      keyword = true;
    }
    if (!keyword)
      return fail(line.number, 1,
                  "expected 'name', 'chars', 'fg', 'bg', a '[' grid row or a '#' comment, found '" +
                      std::string(trimmed.substr(0, 20)) + "'");
  }

  const int endLine = lines.empty() ? 1 : lines.back().number;
  if (!name) return fail(endLine, 0, "no 'name' line");
  for (int g = 0; g < kGridCount; ++g) {
    if (gridLine[g] == 0) return fail(endLine, 0, std::string("no '") + kGridNames[g] + "' section");
    if (grids[g].size() != kRows)
      return fail(gridLine[g], 0,
                  std::string("the '") + kGridNames[g] + "' section has " + std::to_string(grids[g].size()) +
                      " rows, expected 25");
  }

  Picture result;
  result.name = *name;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const int column = c + 2;  // past the opening '['
      const char32_t ch = grids[kChars][r][c];
      const char32_t fg = grids[kFg][r][c];
      const char32_t bg = grids[kBg][r][c];
      const std::size_t at = static_cast<std::size_t>((r * kCols + c) * 2);
      const auto glyph = pc::FromUnicode(ch);
      if (!glyph)
        return fail(rowLine[kChars][r], column, Describe(ch) + " is not a code page 437 glyph");
      const bool fgEmpty = fg == '.', bgEmpty = bg == '.';
      if (fgEmpty && bgEmpty) {
        if (ch != ' ')
          return fail(rowLine[kChars][r], column,
                      Describe(ch) + " in an empty cell (fg and bg are both '.'); an empty cell's character is ' '");
        result.image[at] = 0;
        result.image[at + 1] = 7;
        continue;
      }
      if (fgEmpty != bgEmpty) {
        const Grid g = fgEmpty ? kFg : kBg;
        return fail(rowLine[g][r], column,
                    std::string("'.' in ") + kGridNames[g] + " but a colour in " + kGridNames[fgEmpty ? kBg : kFg] +
                        "; a cell is empty in both or in neither");
      }
      const auto f = HexDigit(fg);
      if (!f) return fail(rowLine[kFg][r], column, Describe(fg) + " is not a foreground (0-9, A-F or '.')");
      if (bg < '0' || bg > '7')
        return fail(rowLine[kBg][r], column, Describe(bg) + " is not a background (0-7 or '.')");
      result.image[at] = *glyph;
      result.image[at + 1] = static_cast<std::uint8_t>((bg - '0') * 16 + *f);
    }
  }
  out = std::move(result);
  return true;
}

std::string Write(const Picture& picture, std::string& notes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string chars, fg, bg;
  for (int r = 0; r < kRows; ++r) {
    chars += '[';
    fg += '[';
    bg += '[';
    for (int c = 0; c < kCols; ++c) {
      const std::size_t at = static_cast<std::size_t>((r * kCols + c) * 2);
      const std::uint8_t ch = picture.image[at];
      std::uint8_t attr = picture.image[at + 1];
      if (ch == 0 && attr == 7) {
        chars += ' ';
        fg += '.';
        bg += '.';
        continue;
      }
      const std::string where = "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1);
      if (attr & 0x80) {
        notes += where + ": blink bit dropped\n";
        attr &= 0x7F;
      }
      if (ch == 0) {
        notes += where + ": character 0 in colour written as ' '\n";
        chars += ' ';
      } else {
        pc::AppendUtf8(chars, pc::kCp437[ch]);
      }
      fg += kHex[attr & 15];
      bg += kHex[attr >> 4];
    }
    chars += "]\n";
    fg += "]\n";
    bg += "]\n";
  }
  return "# " + picture.name + ": 80x25 cells; '.' in fg and bg marks an empty cell\nname " + picture.name +
         "\n\nchars\n" + chars + "\nfg\n" + fg + "\nbg\n" + bg;
}

}  // namespace pic
