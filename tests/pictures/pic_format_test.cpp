// The .pic reader: exact bytes for good input, and for bad input an error
// that points at the offending line and column; placed fragments, and errors
// that say which file and which 'place' line.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "tools/imgc/pic.h"

namespace {

// A picture source built cell by cell: all empty until set. Row r of the
// chars grid is on line 2 + r, of fg on line 28 + r, of bg on line 54 + r;
// column c of a row is text column c + 1.
struct Source {
  std::u32string chars[25], fg[25], bg[25];
  bool withBg = true;
  Source() {
    for (int r = 0; r < 25; ++r) chars[r] = std::u32string(80, U' '), fg[r] = bg[r] = std::u32string(80, U'.');
  }
  Source& Cell(int col, int row, char32_t ch, char32_t f, char32_t b) {
    chars[row - 1][col - 1] = ch;
    fg[row - 1][col - 1] = f;
    bg[row - 1][col - 1] = b;
    return *this;
  }
  std::string Text() const {
    std::string s = "name Test\n";
    auto grid = [&](const char* keyword, const std::u32string* rows) {
      s += keyword;
      s += '\n';
      for (int r = 0; r < 25; ++r) {
        s += '[';
        for (char32_t cp : rows[r]) pc::AppendUtf8(s, cp);
        s += "]\n";
      }
    };
    grid("chars", chars);
    grid("fg", fg);
    if (withBg) grid("bg", bg);
    return s;
  }
};

int Line(const char* grid, int row) { return (grid[0] == 'c' ? 2 : grid[0] == 'f' ? 28 : 54) + row; }

TEST(PicFormat, CompilesCellsToCharacterAndAttribute) {
  Source src;
  src.Cell(1, 1, U'█', U'a', U'3')       // lower-case hex
      .Cell(80, 1, U']', U'F', U'7')     // a bracket inside the row is content
      .Cell(2, 25, U' ', U'0', U'0')     // a coloured blank is not an empty cell
      .Cell(3, 25, U'■', U'8', U'0');
  pic::Picture p;
  std::string error;
  ASSERT_TRUE(pic::Parse(src.Text(), "t.pic", p, error)) << error;
  EXPECT_EQ(p.name, "Test");
  auto cell = [&](int col, int row) {
    const std::size_t at = static_cast<std::size_t>(((row - 1) * 80 + col - 1) * 2);
    return std::pair<int, int>(p.image[at], p.image[at + 1]);
  };
  EXPECT_EQ(cell(1, 1), std::pair(0xDB, 0x3A));
  EXPECT_EQ(cell(80, 1), std::pair(0x5D, 0x7F));
  EXPECT_EQ(cell(2, 25), std::pair(0x20, 0x00));
  EXPECT_EQ(cell(3, 25), std::pair(0xFE, 0x08));
  EXPECT_EQ(cell(2, 1), std::pair(0x00, 0x07)) << "an empty cell";

  // Decompiling gives a source that compiles to the same bytes.
  std::string notes;
  pic::Picture again;
  ASSERT_TRUE(pic::Parse(pic::Write(p, notes), "w.pic", again, error)) << error;
  EXPECT_EQ(again.image, p.image);
  EXPECT_EQ(notes, "");
}

TEST(PicFormat, ErrorsNameLineAndColumn) {
  struct Case {
    const char* what;
    void (*edit)(Source&);
    std::string where;  // "line:column" expected in the message
  };
  const std::vector<Case> cases = {
      {"row one short", [](Source& s) { s.chars[2].pop_back(); }, "t.pic:" + std::to_string(Line("chars", 3)) + ":"},
      {"row one long", [](Source& s) { s.fg[4] += U'7'; }, "t.pic:" + std::to_string(Line("fg", 5)) + ":"},
      {"glyph not in code page 437", [](Source& s) { s.Cell(5, 1, U'À', U'7', U'0'); },
       "t.pic:" + std::to_string(Line("chars", 1)) + ":6:"},
      {"foreground not a hex digit", [](Source& s) { s.Cell(10, 7, U'x', U'G', U'0'); },
       "t.pic:" + std::to_string(Line("fg", 7)) + ":11:"},
      {"background above 7", [](Source& s) { s.Cell(80, 25, U'x', U'7', U'8'); },
       "t.pic:" + std::to_string(Line("bg", 25)) + ":81:"},
      {"'.' in fg only", [](Source& s) { s.Cell(3, 2, U'x', U'.', U'1'); },
       "t.pic:" + std::to_string(Line("fg", 2)) + ":4:"},
      {"'.' in bg only", [](Source& s) { s.Cell(3, 2, U'x', U'1', U'.'); },
       "t.pic:" + std::to_string(Line("bg", 2)) + ":4:"},
      {"glyph in an empty cell", [](Source& s) { s.Cell(40, 12, U'░', U'.', U'.'); },
       "t.pic:" + std::to_string(Line("chars", 12)) + ":41:"},
      {"no bg section", [](Source& s) { s.withBg = false; }, "'bg'"},
  };
  for (const Case& c : cases) {
    Source src;
    c.edit(src);
    pic::Picture p;
    std::string error;
    EXPECT_FALSE(pic::Parse(src.Text(), "t.pic", p, error)) << c.what;
    EXPECT_NE(error.find(c.where), std::string::npos) << c.what << ": " << error;
  }
}

TEST(PicFormat, RowCountAndSectionsAreChecked) {
  const std::string good = Source().Text();
  auto parse = [](const std::string& text) {
    pic::Picture p;
    std::string error;
    return pic::Parse(text, "t.pic", p, error) ? std::string("ok") : error;
  };
  ASSERT_EQ(parse(good), "ok");
  // Drop the 25th fg row (line 53): the fg section ends one row short.
  std::string missingRow = good;
  std::size_t at = 0;
  for (int line = 1; line < 53; ++line) at = missingRow.find('\n', at) + 1;
  missingRow.erase(at, missingRow.find('\n', at) + 1 - at);
  EXPECT_NE(parse(missingRow).find("24 rows"), std::string::npos) << parse(missingRow);
  EXPECT_NE(parse(good.substr(good.find('\n') + 1)).find("'name'"), std::string::npos);
  EXPECT_EQ(parse("# comments and blank lines go anywhere\n\n" + good), "ok");
  std::string trailing = good;
  trailing.insert(trailing.find("]\n") + 1, " \t");
  EXPECT_EQ(parse(trailing), "ok") << "blanks after a row's closing ']'";
}

// A fragment's text: rows of chars, fg and bg given as UTF-8 strings.
std::string Fragment(const std::vector<std::string>& chars, const std::vector<std::string>& fg,
                     const std::vector<std::string>& bg, const std::string& head = "") {
  std::string s = head;
  auto grid = [&](const char* keyword, const std::vector<std::string>& rows) {
    s += std::string(keyword) + "\n";
    for (const std::string& r : rows) s += "[" + r + "]\n";
  };
  grid("chars", chars);
  grid("fg", fg);
  grid("bg", bg);
  return s;
}

// Files by path, as the reader sees them once a 'place' line is joined to the
// folder of the file holding it.
struct Files {
  std::map<std::string, std::string> texts;
  pic::ReadText Reader() const {
    return [this](const std::string& path, std::string& text) {
      const auto it = texts.find(path);
      if (it == texts.end()) return false;
      text = it->second;
      return true;
    };
  }
};

// "name Test", then the given lines, then an empty picture.
std::string PictureWith(const std::string& lines) {
  const std::string empty = Source().Text();
  return "name Test\n" + lines + empty.substr(empty.find('\n') + 1);
}

Files Fixture() {
  Files f;
  // 3x2, one cell empty in its own grid and filled by the fragment it places.
  f.texts["art/f/a.frag"] = Fragment({"█ ▄", "x y"}, {"F.8", "70E"}, {"0.0", "104"}, "place b.frag at 1,2\n");
  f.texts["art/f/b.frag"] = Fragment({"▓"}, {"B"}, {"3"}, "# one cell\n");
  f.texts["art/f/hole.frag"] = Fragment({" █"}, {".F"}, {".0"});
  f.texts["art/f/ragged.frag"] = Fragment({"ab", "abc"}, {"77", "777"}, {"00", "000"});
  f.texts["art/f/short.frag"] = Fragment({"ab", "cd"}, {"77"}, {"00", "00"});
  f.texts["art/f/nest.frag"] = "place ragged.frag at 1,1\n" + Fragment({"  "}, {".."}, {".."});
  f.texts["art/f/loop.frag"] = "place loop.frag at 1,1\n" + Fragment({" "}, {"."}, {"."});
  return f;
}

TEST(PicFragments, PlaceDrawsFragmentsUnderThePicturesOwnCells) {
  const Files files = Fixture();
  Source own;
  own.Cell(1, 1, U'Z', U'F', U'1');  // over the fragment placed at 1,1
  const std::string ownText = own.Text();
  const std::string text =
      "name Test\nplace f/a.frag at 24,78\nplace f/a.frag at 1,1\nplace f/b.frag at 3,5\nplace f/hole.frag at 3,5\n" +
      ownText.substr(ownText.find('\n') + 1);
  pic::Picture p;
  std::string error;
  ASSERT_TRUE(pic::Parse(text, "art/t.pic", p, error, files.Reader())) << error;
  auto cell = [&](int col, int row) {
    const std::size_t at = static_cast<std::size_t>(((row - 1) * 80 + col - 1) * 2);
    return std::pair<int, int>(p.image[at], p.image[at + 1]);
  };
  // The bottom right corner, which the fragment just fits.
  EXPECT_EQ(cell(78, 24), std::pair(0xDB, 0x0F));
  EXPECT_EQ(cell(79, 24), std::pair(0xB2, 0x3B)) << "the nested fragment fills the empty cell";
  EXPECT_EQ(cell(80, 24), std::pair(0xDC, 0x08));
  EXPECT_EQ(cell(78, 25), std::pair(int{'x'}, 0x17));
  EXPECT_EQ(cell(79, 25), std::pair(0x20, 0x00));
  EXPECT_EQ(cell(80, 25), std::pair(int{'y'}, 0x4E));
  EXPECT_EQ(cell(1, 1), std::pair(int{'Z'}, 0x1F)) << "the picture's own cell is drawn over the fragment";
  EXPECT_EQ(cell(2, 1), std::pair(0xB2, 0x3B));
  EXPECT_EQ(cell(4, 1), std::pair(0x00, 0x07)) << "beside the fragment";
  EXPECT_EQ(cell(5, 3), std::pair(0xB2, 0x3B)) << "an empty cell of a later fragment lets the earlier one show";
  EXPECT_EQ(cell(6, 3), std::pair(0xDB, 0x0F));
  EXPECT_EQ(p.placed, (std::vector<std::string>{"art/f/b.frag", "art/f/a.frag", "art/f/hole.frag"}));
}

TEST(PicFragments, ErrorsNameTheFileAndThePlaceLine) {
  const Files files = Fixture();
  struct Case {
    const char* line;
    std::vector<std::string> expected;  // all in the message
  };
  const std::vector<Case> cases = {
      {"place f/none.frag at 1,1", {"art/t.pic:2: ", "cannot read the fragment art/f/none.frag"}},
      {"place f/a.frag at 1,79", {"art/t.pic:2: ", "does not fit", "column 81", "3 columns by 2 rows"}},
      {"place f/a.frag at 25,1", {"art/t.pic:2: ", "does not fit", "row 26"}},
      {"place f/a.frag at 0,5", {"art/t.pic:2: ", "row 0, column 5 is outside"}},
      {"place f/a.frag 3,4", {"art/t.pic:2:1: ", "expected 'place <file> at <row>,<column>'"}},
      {"place f/ragged.frag at 1,1",
       {"art/f/ragged.frag:3:", "exactly 2 characters", "has 3", "(placed by art/t.pic:2)"}},
      {"place f/short.frag at 1,1", {"art/f/short.frag:", "'fg' section has 1 rows, expected 2"}},
      {"place f/nest.frag at 1,1",
       {"art/f/ragged.frag:3:", "(placed by art/f/nest.frag:1, which is placed by art/t.pic:2)"}},
      {"place f/loop.frag at 1,1", {"art/f/loop.frag:1: ", "places itself"}},
  };
  for (const Case& c : cases) {
    pic::Picture p;
    std::string error;
    EXPECT_FALSE(pic::Parse(PictureWith(std::string(c.line) + "\n"), "art/t.pic", p, error, files.Reader())) << c.line;
    for (const std::string& part : c.expected)
      EXPECT_NE(error.find(part), std::string::npos) << c.line << ": " << error << "\n  lacks: " << part;
  }
}

}  // namespace
