// The three pages as DrawQuestionPage draws them from the table, and the
// table's own layout rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "console/console.h"
#include "console/images.h"
#include "form/application_editor.h"
#include "form/question_pages.h"
#include "form/question_table.h"
#include "support/system_fixture.h"

namespace {

using form::QuestionTable;
using testing_support::SystemTest;

std::string Cp(std::string_view utf8) { return pc::FromUtf8(utf8); }

TEST(QuestionTable, FieldsStayOnTheirRowsAndNeverOverlap) {
  form::FillQuestionTable();
  std::set<std::tuple<int, int, int>> cells;  // (bank block, row, column)
  auto block = [](int i) { return i <= 13 ? 0 : i <= 25 ? 1 : 2 + (i - 26) / 9; };
  for (int i = 1; i <= form::kQuestionCount; ++i) {
    const auto& q = QuestionTable[i];
    const int first = q.column + static_cast<int>(q.prompt.size());
    EXPECT_LE(first + q.maximumLength - 1, 80) << "question " << i;
    EXPECT_GE(q.maximumLength, 2) << "question " << i;
    for (int c = q.column; c < first + q.maximumLength; ++c)
      EXPECT_TRUE(cells.insert({block(i), q.row, c}).second) << "question " << i << " column " << c;
  }
  // Spot checks against the published columns of the fields.
  EXPECT_EQ(QuestionTable[2].column + 14, 64);
  EXPECT_EQ(QuestionTable[12].column + 18, 38);
  EXPECT_EQ(QuestionTable[28].column + static_cast<int>(QuestionTable[28].prompt.size()), 58);
  EXPECT_EQ(QuestionTable[48].prompt.size(), 63u);
  EXPECT_EQ(QuestionTable[15].prompt, "\x1A ");
  EXPECT_EQ(QuestionTable[25].row, 21);
  EXPECT_EQ(QuestionTable[61].maximumLength, 80);
  EXPECT_TRUE(form::QuestionTableFilled);
  EXPECT_EQ(form::ChosenRole, 0);
}

TEST(QuestionTable, BanksAndRoles) {
  const std::pair<form::QuestionBank, form::ApplicantRole> keys[] = {{1, 0}, {2, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}};
  const std::pair<int, int> ranges[] = {{1, 13}, {14, 25}, {26, 34}, {35, 43}, {53, 61}, {44, 52}};
  for (std::size_t i = 0; i < 6; ++i) {
    const auto r = form::BankQuestions(keys[i].first, keys[i].second);
    EXPECT_EQ(std::make_pair(r.first, r.last), ranges[i]) << i;
  }
}

class Pages : public SystemTest {
 protected:
  Pages() {
    form::FillQuestionTable();
    // As BankWipe leaves the screen.
    for (int i = 0; i < 2000; ++i) {
      Mem()[2 * i] = ' ';
      Mem()[2 * i + 1] = 0x07;
    }
  }
  bool SameAsPicture(const console::ScreenImage& picture, int fromRow, int toRow) {
    const int from = 160 * (fromRow - 1), to = 160 * toRow;
    return std::equal(picture.begin() + from, picture.begin() + to, Mem() + from);
  }
  bool AllAttr(int row, int from, int to, std::uint8_t attr) {
    for (int c = from; c <= to; ++c)
      if (Attr(c, row) != attr) return false;
    return true;
  }
  // A row as it looks: character 0 is an empty cell like a space.
  std::string Looks(int row, int from = 1, int to = 80) {
    std::string r = Row(row, from, to);
    std::replace(r.begin(), r.end(), '\0', ' ');
    return r;
  }
  bool Blank(int row) { return Row(row) == std::string(80, ' ') && AllAttr(row, 1, 80, 0x07); }
};

TEST_F(Pages, GeneralInformation) {
  QuestionTable[1].answer = "Zed";
  form::DrawQuestionPage(1, 0);
  EXPECT_EQ(Row(1), Cp(" ■ General Information") + std::string(42, ' ') + "[   ][   ][    ]");
  EXPECT_TRUE(AllAttr(1, 1, 64, 0x1F));
  EXPECT_TRUE(AllAttr(1, 65, 80, 0x17)) << "the status frame";
  EXPECT_EQ(Looks(3), "Alias: Zed......................" + std::string(17, ' ') + "Abbreviation: .." +
                        std::string(15, ' '));
  EXPECT_TRUE(AllAttr(3, 1, 7, 0x08));
  EXPECT_TRUE(AllAttr(3, 8, 32, 0x07));
  EXPECT_EQ(Looks(12, 1, 67), "Age: .." + std::string(12, ' ') + "Previous Aliases: " + std::string(30, '.'));
  EXPECT_EQ(Looks(11, 1, 60), std::string(29, ' ') + std::string(30, '.') + " ") << "continuation: dots only";
  EXPECT_EQ(Looks(13, 37, 68), " " + std::string(30, '.') + " ");
  EXPECT_EQ(Looks(16, 1, 48), Cp(" ■ [pgdn] to advance question banks  ·  [o1/o3] "));
  EXPECT_EQ(Attr(4, 16), 0x08);
  EXPECT_EQ(Attr(5, 16), 0x0F);
  EXPECT_TRUE(SameAsPicture(console::FormImage, 17, 25)) << "footer above the artwork";
  EXPECT_EQ(console::TextAttr, 0x07);
  EXPECT_EQ(console::CursorColumn(), 38) << "behind the last answer, question 13's empty one";
  EXPECT_EQ(console::CursorRow(), 13);
}

TEST_F(Pages, EssayHasNoPicture) {
  form::DrawQuestionPage(2, 0);
  EXPECT_EQ(Row(1, 1, 8), Cp(" ■ Essay"));
  EXPECT_TRUE(Blank(2));
  EXPECT_EQ(Row(3, 1, 68), "Explain to us a bit about yourself, what you plan to contribute upon");
  EXPECT_EQ(Row(6, 1, 20), "highly appreciated. ");
  EXPECT_TRUE(Blank(7) && Blank(8) && Blank(23) && Blank(24));
  const std::string separator = Cp("- --  ---" + std::string() + "───────") + std::string(46, '\xC4') +
                                Cp("───────----  -- -") + " ";
  EXPECT_EQ(Row(9), separator);
  EXPECT_EQ(Row(22), separator);
  EXPECT_EQ(Attr(1, 9), 0x08);
  EXPECT_EQ(Attr(10, 9), 0x07);
  EXPECT_EQ(Attr(17, 9), 0x0F);
  EXPECT_EQ(Attr(62, 9), 0x0F);
  EXPECT_EQ(Attr(63, 9), 0x07);
  EXPECT_EQ(Attr(79, 9), 0x08);
  EXPECT_EQ(Row(10), "Type away: " + std::string(68, '.') + " ");
  for (int row = 11; row <= 21; ++row) EXPECT_EQ(Row(row), "\x1A " + std::string(77, '.') + " ") << row;
  EXPECT_EQ(Row(25, 1, 51), Cp(" ■ [pgup/dn] to advance question banks  ·  [o2/o3] "));
}

TEST_F(Pages, QuestionnaireByRole) {
  const char* titles[] = {"", " ■ ANSI Questionnaire", " ■ VGA Questionnaire", " ■ Musician Questionnaire",
                          " ■ Coder Questionnaire"};
  const char* first[] = {"", "How long have you been drawing ANSI?: ", "How long have you been drawing VGA?: ",
                         "How long have you been tracking?: ", "How long have you been coding?: "};
  for (form::ApplicantRole role = 1; role <= 4; ++role) {
    form::DrawQuestionPage(3, role);
    const std::string title = Cp(titles[role]);
    EXPECT_EQ(Row(1, 1, static_cast<int>(title.size()) + 1), title + " ") << int{role};
    EXPECT_EQ(Row(3, 1, static_cast<int>(std::string_view(first[role]).size())), first[role]);
    EXPECT_EQ(Row(25, 1, 76), Cp(" ■ [F5] to save application  ·  [pgup] to advance question banks  ·  [o3/o3]"));
    EXPECT_TRUE(SameAsPicture(console::QuestionnaireImage, 13, 23));
  }
}

TEST_F(Pages, AFullLastLineOfTheMusicianPageEndsWithoutScrolling) {
  QuestionTable[61].answer = std::string(80, 'm');
  form::DrawQuestionPage(3, 3);
  EXPECT_EQ(Row(12), std::string(80, 'm'));
  EXPECT_EQ(console::CursorRow(), 13);
  EXPECT_EQ(console::CursorColumn(), 1);
  EXPECT_EQ(Row(1, 1, 25), Cp(" ■ Musician Questionnaire")) << "nothing scrolled";
}

TEST_F(Pages, TheEditorsWordsFitTheFrame) {
  form::DrawQuestionPage(1, 0);
  host.Key(pc::Press(pc::PcKey::Enter));
  std::uint8_t exitKey = 0;
  form::EditField(8, 3, "", ".", "", 25, -1, form::GeneralCharSet, true, exitKey);
  EXPECT_EQ(Row(1, 65, 80), "[Num][Ins][Caps]");
  EXPECT_EQ(Attr(65, 1), 0x17);
  EXPECT_EQ(Attr(69, 1), 0x17);
  EXPECT_EQ(Attr(80, 1), 0x17);
}

TEST_F(Pages, FieldDotsLeaveTheCursor) {
  console::MoveCursor(5, 5);
  form::DrawFieldDots(10, 7, 3, 2, 1);
  EXPECT_EQ(Row(7, 9, 13), " ... ");
  EXPECT_EQ(Attr(10, 7), 0x12);
  EXPECT_EQ(console::CursorColumn(), 5);
}

}  // namespace
