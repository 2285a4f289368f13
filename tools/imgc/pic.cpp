// The .pic reader and writer. Errors name the exact line and column, counted
// in code points, because artists fix them by hand in a text editor; an error
// in a placed fragment also says which 'place' lines led there.
#include "tools/imgc/pic.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// One cell as a file draws it; an empty cell lets what lies below show.
struct Cell {
  std::uint8_t ch = 0, attr = 7;
  bool empty = true;
};

struct Place {
  int line;
  std::string file;  // as written
  int row, col;      // 1-based, the fragment's top left cell
};

// One file's own grids and its 'place' lines, before anything is placed.
struct Layer {
  std::string name;
  int width = 0, height = 0;
  std::vector<Cell> cells;  // row by row
  std::vector<Place> places;
};

std::string Located(std::string_view source, int line, int column, const std::string& what) {
  std::ostringstream s;
  s << source << ':' << line;
  if (column > 0) s << ':' << column;
  s << ": " << what;
  return s.str();
}

bool ParseNumber(std::string_view s, int& out) {
  s = Trim(s);
  if (s.empty() || s.size() > 3) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

// "place <file> at <row>,<column>"; rest is what follows the keyword.
bool ParsePlace(std::string_view rest, Place& out) {
  rest = Trim(rest);
  const std::size_t at = rest.rfind(" at ");
  if (at == std::string_view::npos) return false;
  const std::string_view file = Trim(rest.substr(0, at)), where = rest.substr(at + 4);
  const std::size_t comma = where.find(',');
  if (file.empty() || comma == std::string_view::npos) return false;
  out.file = std::string(file);
  return ParseNumber(where.substr(0, comma), out.row) && ParseNumber(where.substr(comma + 1), out.col);
}

// Reads one file's grids. A picture is 80x25 and named; a fragment may be
// smaller (its first row sets the width, its first section the height) and
// need not be named.
bool ReadLayer(std::string_view text, std::string_view source, bool fragment, Layer& out, std::string& error) {
  auto fail = [&](int line, int column, const std::string& what) {
    error = Located(source, line, column, what);
    return false;
  };

  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // editors' byte order mark
  const std::vector<Line> lines = SplitLines(text);

  std::optional<std::string> name;
  int nameLine = 0;
  std::size_t width = fragment ? 0 : kCols;   // a fragment's, once its first row is read
  std::size_t height = fragment ? 0 : kRows;  // a fragment's, once its first section ends
  const std::string aRow = fragment ? "a row of this fragment" : "a row";
  // grids[g][r][c]: the code point of each cell, as written.
  std::vector<std::vector<char32_t>> grids[kGridCount];
  int gridLine[kGridCount] = {};  // line of each section's keyword, 0 = not seen
  std::vector<int> rowLine[kGridCount];
  std::vector<Place> places;
  int current = -1;  // the grid whose rows are being read
  std::vector<char32_t> cps;

  auto expected = [&](std::size_t rows) {
    return " rows, expected " + std::to_string(rows) + (fragment ? " (as many as its first section)" : "");
  };

  for (const Line& line : lines) {
    const std::string_view trimmed = Trim(line.text);
    if (trimmed.empty() || line.text.front() == '#') continue;
    if (line.text.front() == '[') {
      if (current < 0)
        return fail(line.number, 1, "grid row outside a section (a 'chars', 'fg' or 'bg' line must come first)");
      auto& grid = grids[current];
      if (grid.size() == (height != 0 ? height : std::size_t{kRows}))
        return fail(line.number, 1,
                    "more than " + std::to_string(grid.size()) + " rows in the '" + kGridNames[current] + "' section" +
                        (height != 0 && fragment ? " (as many as the fragment's first section)" : ""));
      // Trailing blanks after the closing ']' are an editor's, not the artist's.
      std::string_view row = line.text;
      if (Trim(row).back() == ']') row = row.substr(0, row.find_last_not_of(" \t") + 1);
      int bad = 0;
      if (!DecodeLine(row, cps, bad)) return fail(line.number, bad, "malformed UTF-8");
      if (width == 0) {
        if (cps.size() < 3 || cps.back() != ']')
          return fail(line.number, static_cast<int>(cps.size()), "a row is '[', its cells, ']'; this one has no closing ']'");
        if (cps.size() - 2 > kCols)
          return fail(line.number, kCols + 2,
                      "a fragment is at most 80 cells wide; this row has " + std::to_string(cps.size() - 2));
        width = cps.size() - 2;
      }
      if (cps.size() < width + 2 || cps[width + 1] != ']')
        return fail(line.number, static_cast<int>(cps.size()),
                    aRow + " is '[', exactly " + std::to_string(width) + " characters, ']'; this one has " +
                        std::to_string(cps.size() >= 2 && cps.back() == ']' ? cps.size() - 2 : cps.size() - 1) +
                        " characters" + (cps.back() == ']' ? "" : " and no closing ']'"));
      if (cps.size() > width + 2)
        return fail(line.number, static_cast<int>(width) + 3,
                    "text after the closing ']' of a row of " + std::to_string(width) + " characters");
      grid.emplace_back(cps.begin() + 1, cps.begin() + 1 + static_cast<std::ptrdiff_t>(width));
      rowLine[current].push_back(line.number);
      continue;
    }
    if (current >= 0 && !grids[current].empty()) {
      if (height == 0) height = grids[current].size();
      if (grids[current].size() < height)
        return fail(line.number, 1,
                    std::string("the '") + kGridNames[current] + "' section has " +
                        std::to_string(grids[current].size()) + expected(height));
    }
    auto keyword = [&](std::string_view word) {
      return trimmed.substr(0, word.size()) == word &&
             (trimmed.size() == word.size() || trimmed[word.size()] == ' ' || trimmed[word.size()] == '\t');
    };
    if (keyword("name")) {
      if (name) return fail(line.number, 1, "a second 'name' line (the first is on line " + std::to_string(nameLine) + ")");
      const std::string_view value = Trim(trimmed.substr(4));
      if (value.empty()) return fail(line.number, 5, "'name' without a name");
      name = std::string(value);
      nameLine = line.number;
      current = -1;
      continue;
    }
    if (keyword("place")) {
      Place place{line.number, {}, 0, 0};
      if (!ParsePlace(trimmed.substr(5), place))
        return fail(line.number, 1,
                    "expected 'place <file> at <row>,<column>', found '" + std::string(trimmed.substr(0, 60)) + "'");
      places.push_back(std::move(place));
      current = -1;
      continue;
    }
    bool isGrid = false;
    for (int g = 0; g < kGridCount; ++g) {
      if (trimmed != kGridNames[g]) continue;
      if (gridLine[g] != 0)
        return fail(line.number, 1,
                    std::string("a second '") + kGridNames[g] + "' section (the first starts on line " +
                        std::to_string(gridLine[g]) + ")");
      gridLine[g] = line.number;
      current = g;
      isGrid = true;
    }
    if (!isGrid)
      return fail(line.number, 1,
                  "expected 'name', 'place', 'chars', 'fg', 'bg', a '[' grid row or a '#' comment, found '" +
                      std::string(trimmed.substr(0, 20)) + "'");
  }

  const int endLine = lines.empty() ? 1 : lines.back().number;
  if (!name && !fragment) return fail(endLine, 0, "no 'name' line");
  if (current >= 0 && height == 0) height = grids[current].size();
  for (int g = 0; g < kGridCount; ++g) {
    if (gridLine[g] == 0) return fail(endLine, 0, std::string("no '") + kGridNames[g] + "' section");
    if (height == 0) return fail(gridLine[g], 0, std::string("the '") + kGridNames[g] + "' section has no rows");
    if (grids[g].size() != height)
      return fail(gridLine[g], 0,
                  std::string("the '") + kGridNames[g] + "' section has " + std::to_string(grids[g].size()) +
                      expected(height));
  }

  Layer result;
  result.name = name.value_or("");
  result.width = static_cast<int>(width);
  result.height = static_cast<int>(height);
  result.places = std::move(places);
  result.cells.resize(width * height);
  for (std::size_t r = 0; r < height; ++r) {
    for (std::size_t c = 0; c < width; ++c) {
      const int column = static_cast<int>(c) + 2;  // past the opening '['
      const char32_t ch = grids[kChars][r][c];
      const char32_t fg = grids[kFg][r][c];
      const char32_t bg = grids[kBg][r][c];
      Cell& cell = result.cells[r * width + c];
      const auto glyph = pc::FromUnicode(ch);
      if (!glyph)
        return fail(rowLine[kChars][r], column, Describe(ch) + " is not a code page 437 glyph");
      const bool fgEmpty = fg == '.', bgEmpty = bg == '.';
      if (fgEmpty && bgEmpty) {
        if (ch != ' ')
          return fail(rowLine[kChars][r], column,
                      Describe(ch) + " in an empty cell (fg and bg are both '.'); an empty cell's character is ' '");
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
      cell = {*glyph, static_cast<std::uint8_t>((bg - '0') * 16 + *f), false};
    }
  }
  out = std::move(result);
  return true;
}

std::string Normal(const std::filesystem::path& path) { return path.lexically_normal().generic_string(); }

// What a file's cells come to: its placed fragments in the order of their
// lines, each over the ones before, then its own drawn cells over them all.
class Composer {
 public:
  Composer(const ReadText& read, std::vector<std::string>& placed) : read_(read), placed_(placed) {}

  bool Draw(const Layer& layer, const std::string& source, std::vector<Cell>& canvas, std::string& error) {
    chain_.push_back(Normal(source));
    canvas.assign(layer.cells.size(), Cell{});
    for (const Place& p : layer.places) {
      auto fail = [&](const std::string& what) {
        error = Located(source, p.line, 0, "'place " + p.file + "': " + what) + PlacedBy();
        return false;
      };
      if (p.row < 1 || p.row > layer.height || p.col < 1 || p.col > layer.width)
        return fail("row " + std::to_string(p.row) + ", column " + std::to_string(p.col) + " is outside " + source +
                    ", which is " + Size(layer.width, layer.height));
      const std::string path = Normal(std::filesystem::path(source).parent_path() / p.file);
      if (std::find(chain_.begin(), chain_.end(), path) != chain_.end())
        return fail("it places itself (" + Join(chain_) + " -> " + path + ")");
      std::string text;
      if (!read_(path, text)) return fail("cannot read the fragment " + path);
      placedBy_.push_back(source + ":" + std::to_string(p.line));
      Layer fragment;
      if (!ReadLayer(text, path, true, fragment, error)) {
        error += PlacedBy();
        return false;
      }
      placedBy_.pop_back();
      const int bottom = p.row + fragment.height - 1, right = p.col + fragment.width - 1;
      if (bottom > layer.height || right > layer.width)
        return fail("the fragment is " + Size(fragment.width, fragment.height) + " and does not fit: at row " +
                    std::to_string(p.row) + ", column " + std::to_string(p.col) + " it would reach row " +
                    std::to_string(bottom) + ", column " + std::to_string(right) + "; " + source + " is " +
                    Size(layer.width, layer.height));
      placedBy_.push_back(source + ":" + std::to_string(p.line));
      std::vector<Cell> drawn;
      if (!Draw(fragment, path, drawn, error)) return false;
      placedBy_.pop_back();
      for (int r = 0; r < fragment.height; ++r)
        for (int c = 0; c < fragment.width; ++c) {
          const Cell& cell = drawn[static_cast<std::size_t>(r * fragment.width + c)];
          if (!cell.empty) canvas[static_cast<std::size_t>((p.row - 1 + r) * layer.width + p.col - 1 + c)] = cell;
        }
      if (std::find(placed_.begin(), placed_.end(), path) == placed_.end()) placed_.push_back(path);
    }
    for (std::size_t i = 0; i < canvas.size(); ++i)
      if (!layer.cells[i].empty) canvas[i] = layer.cells[i];
    chain_.pop_back();
    return true;
  }

 private:
  static std::string Size(int width, int height) {
    return std::to_string(width) + " columns by " + std::to_string(height) + " rows";
  }
  static std::string Join(const std::vector<std::string>& files) {
    std::string s;
    for (const std::string& f : files) s += (s.empty() ? "" : " -> ") + f;
    return s;
  }
  // Where the failing file was placed from, innermost first.
  std::string PlacedBy() const {
    std::string s;
    for (auto it = placedBy_.rbegin(); it != placedBy_.rend(); ++it)
      s += (s.empty() ? " (placed by " : ", which is placed by ") + *it;
    return s.empty() ? s : s + ")";
  }

  const ReadText& read_;
  std::vector<std::string>& placed_;
  std::vector<std::string> chain_;     // the files being drawn, outermost first
  std::vector<std::string> placedBy_;  // "file:line" of the 'place' lines leading here
};

}  // namespace

bool ReadTextFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool Parse(std::string_view text, std::string_view source, Picture& out, std::string& error, const ReadText& read) {
  Layer layer;
  if (!ReadLayer(text, source, false, layer, error)) return false;
  Picture result;
  result.name = layer.name;
  std::vector<Cell> canvas;
  if (!Composer(read, result.placed).Draw(layer, std::string(source), canvas, error)) return false;
  for (std::size_t i = 0; i < canvas.size(); ++i) {
    result.image[i * 2] = canvas[i].ch;
    result.image[i * 2 + 1] = canvas[i].attr;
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
