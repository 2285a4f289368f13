// The form through the menu, as an applicant uses it: the saved file for
// each role byte for byte, the role chooser, the moves between questions
// and banks, the characters each field takes, the wipes, and the save flow.
#include <gtest/gtest.h>

#include "console/images.h"
#include "form/application_editor.h"
#include "form/question_table.h"
#include "console/title_bar.h"
#include "music/music.h"
#include "form_fixture.h"
#include "support/application_text.h"

namespace {

using form_test::Cp;
using form_test::FormProgram;
using pc::PcKey;

// ---------------------------------------------------------------- the saved file

// Written out here by hand, not produced by the code under test.
const std::string kHeader = testing_support::ExpectedHeader("Zed Cool");

const std::string kPersonal =
    "                   \xFE Personal Information \xFE\r\n"
    "\r\n"
    "Alias: Zed Cool\r\n"
    "Abbreviation: ZC\r\n"
    "Real Name: Zo\x89 Quill\r\n"
    "Voice Phone Number: (555) 123-4567\r\n"
    "Data Phone Number: 555 x12\r\n"
    "E-mail Address: zed@example.org\r\n"
    "City: Montr\x82" "al\r\n"
    "Address: 1 Rue du Nord\r\n"
    "Affiliations [past/present]: Ink Circle\r\n"
    "Bright Lines\r\n"
    "Age: \r\n"
    "Previous Aliases: Zeddy\r\n"
    "\r\n"
    "\r\n"
    "\r\n";

const std::string kEssay =
    "                          \xFE Essay \xFE\r\n"
    "\r\n"
    "I draw every day.\r\n"
    "Gaps between lines are not kept.\r\n"
    "\r\n"
    "\r\n";

struct RoleCase {
  const char* name;
  int role;
  std::string section;
  friend void PrintTo(const RoleCase& c, std::ostream* os) { *os << c.name; }
};

class SavedFile : public FormProgram, public ::testing::WithParamInterface<RoleCase> {};

TEST_P(SavedFile, HoldsTheApplicationByteForByte) {
  OpenEditor();
  ChooseRole(GetParam().role);
  Line("Zed Cool");
  Line("ZC");
  Line(Cp("Zoë Quill"));
  Line("(555) 123-4567");
  Line("555 x12");
  Line("zed@example.org");
  Line(Cp("Montréal"));
  Line("1 Rue du Nord");
  Line("Ink Circle");
  Line("Bright Lines");
  Line("");
  Line("Zeddy");
  ChangeBank(PcKey::PgDn);
  Line("I draw every day.");
  Line("");
  Line("Gaps between lines are not kept.");
  ChangeBank(PcKey::PgDn);
  for (int i = 1; i <= 9; ++i) Line(i == 9 ? "" : "answer " + std::to_string(i));
  Save();
  ExitProgram();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(File("ZC-QUOR.APP"), kHeader + kPersonal + kEssay + GetParam().section + "--End of Application--");
  EXPECT_EQ(form_test::Names(root), std::vector<std::string>{"ZC-QUOR.APP"});
}

INSTANTIATE_TEST_SUITE_P(
    Form, SavedFile,
    ::testing::Values(
        RoleCase{"AnsiArtist", 1,
                 "                   \xFE Ansi Artist Application \xFE\r\n"
                 "\r\n"
                 "How long have you been drawing ANSI?: answer 1\r\n"
                 "What is your favorite editor?: answer 2\r\n"
                 "Orginal art? or from another source (comic books etc.)?: answer 3\r\n"
                 "Average time to complete an ANSI pic?: answer 4\r\n"
                 "How many can you produce in a month?: answer 5\r\n"
                 "Anything else we should know?: answer 6\r\n"
                 "answer 7\r\n"
                 "answer 8\r\n"
                 "\r\n"
                 "\r\n"},
        RoleCase{"VgaArtist", 2,
                 "                   \xFE VGA Artist  Application \xFE\r\n"
                 "\r\n"
                 "How long have you been drawing VGA?: answer 1\r\n"
                 "What is your favorite editor?: answer 2\r\n"
                 "Orginal art? or from another source (comic books etc.)?: answer 3\r\n"
                 "Average time to complete a VGA pic?: answer 4\r\n"
                 "How many can you produce in a month?: answer 5\r\n"
                 "Anything else we should know?: answer 6\r\n"
                 "answer 7\r\n"
                 "answer 8\r\n"
                 "\r\n"
                 "\r\n"},
        RoleCase{"Musician", 3,
                 "                 \xFE Musician Artist Application \xFE\r\n"
                 "\r\n"
                 "How long have you been tracking?: answer 1\r\n"
                 "Number of songs you have composed?: answer 2\r\n"
                 "Longest tune (minutes)?: answer 3\r\n"
                 "How long does it take you to compose a song?: answer 4\r\n"
                 "Favorite tracker?: answer 5\r\n"
                 "Music style?: answer 6\r\n"
                 "Any additional comments you wish to mention?: answer 7\r\n"
                 "answer 8\r\n"
                 "\r\n"
                 "\r\n"},
        RoleCase{"Coder", 4,
                 "                    \xFE Coder Application \xFE\r\n"
                 "\r\n"
                 "How long have you been coding?: answer 1\r\n"
                 "Number of projects you have produced?: answer 2\r\n"
                 "How long does a small project take (loader/small util)?: answer 3\r\n"
                 "How small can you smush a program?: answer 4\r\n"
                 "What modes can you code in (text, 320x200, 640x480, SVGA...)?: answer 5\r\n"
                 "What languages can you code well in?: answer 6\r\n"
                 "answer 7\r\n"
                 "What kind of things do you like to code (loaders, utils...)?: answer 8\r\n"
                 "\r\n"
                 "\r\n"}),
    [](const auto& p) { return std::string(p.param.name); });

class Form : public FormProgram {
 protected:
  // The lit label of the chooser (white on blue), 0 when none or several.
  int LitLabel() {
    int lit = 0;
    for (int i = 1; i <= 4; ++i)
      if (Attr(22, 3 + i) == 0x1F) lit = lit ? -1 : i;
    return lit;
  }
  // The question whose prompt is white: the one being edited.
  bool PromptLit(int column, int row) { return Attr(column, row) == 0x0F; }
  std::string Title() { return Row(1, 1, 30); }
};

TEST_F(Form, AnEmptyAliasIsSomeoneAndAnEmptyEssayLeavesThreeBlankLines) {
  OpenEditor();
  ChooseRole(4);
  ChangeBank(PcKey::PgDn);
  ChangeBank(PcKey::PgDn);
  Save();
  ExitProgram();
  EXPECT_EQ(Run(), 0);
  const std::string file = File("xx-QUOR.APP");
  const std::string first = "Someone's Application to Quorvane\x1A\r\n";
  EXPECT_EQ(file.substr(0, first.size()), first);
  EXPECT_NE(file.find("Abbreviation: xx\r\n"), std::string::npos);
  EXPECT_NE(file.find("\xFE Essay \xFE\r\n\r\n\r\n\r\n                    \xFE Coder"), std::string::npos);
  EXPECT_EQ(file.substr(file.size() - 24), "\r\n--End of Application--");
}

// ---------------------------------------------------------------- the role chooser

TEST_F(Form, RoleChooserWrapsBothWays) {
  std::vector<int> lit;
  auto look = [&] { lit.push_back(LitLabel()); };
  OpenEditor();
  Then(look);
  Press(PcKey::Up);
  Then(look);
  Press(PcKey::Down);
  Then(look);
  Press(PcKey::Right);
  Press(PcKey::Left);
  Press(PcKey::Left);
  Then(look);
  Text("j");  // an ordinary key moves nothing
  Then(look);
  RunToIdle();
  EXPECT_EQ(lit, (std::vector<int>{1, 4, 1, 4, 4}));
  EXPECT_EQ(Row(4, 22, 37), Cp("    Ansi Artist "));
  EXPECT_EQ(Char(23, 7), 0x1A) << "the marker behind the lit label";
  EXPECT_EQ(Row(1, 14, 51), Cp("■ Which Position Are You Applying For?"));
}

class ChooserEnds : public Form, public ::testing::WithParamInterface<pc::KeyEvent> {};

TEST_P(ChooserEnds, TheVisitWithoutAPageAndAsksAgainNextTime) {
  OpenEditor();
  Press(PcKey::Down);
  Key(GetParam());
  Pause(1500);
  std::string menu;
  Then([&] { menu = Row(22, 46, 70); });
  Press(PcKey::Enter);  // the menu's second item is still lit
  Pause(1500);
  int litOnReturn = 0;
  Then([&] { litOnReturn = LitLabel(); });
  RunToIdle();
  EXPECT_EQ(menu, "      Application        ") << "back at the menu";
  EXPECT_EQ(litOnReturn, 1) << "the chooser again, its first label lit";
  EXPECT_FALSE(form::RoleChosen);
}

INSTANTIATE_TEST_SUITE_P(Form, ChooserEnds, ::testing::Values(pc::Press(PcKey::Esc), pc::Alt(PcKey::RightBracket)),
                         [](const auto& p) { return p.index == 0 ? std::string("Esc") : std::string("AltRightBracket"); });

TEST_F(Form, TheRoleStaysForTheRun) {
  OpenEditor();
  ChooseRole(3);
  LeaveEditor();
  Press(PcKey::Enter);
  Pause(1500);
  std::string firstPage;
  Then([&] { firstPage = Title(); });
  ChangeBank(PcKey::PgDn);
  ChangeBank(PcKey::PgDn);
  std::string questionnaire, firstPrompt;
  Then([&] {
    questionnaire = Title();
    firstPrompt = Row(3, 1, 34);
  });
  RunToIdle();
  EXPECT_EQ(firstPage, Cp(" ■ General Information        ")) << "no chooser on the second visit";
  EXPECT_EQ(questionnaire, Cp(" ■ Musician Questionnaire     "));
  EXPECT_EQ(firstPrompt, "How long have you been tracking?: ");
  EXPECT_EQ(form::ChosenRole, 3);
}

// ---------------------------------------------------------------- moving about

TEST_F(Form, EnterDownAndUpWrapWithinTheBank) {
  OpenEditor();
  ChooseRole(1);
  Press(PcKey::Up);  // from the first question to the last
  Text("last");
  Press(PcKey::Down);  // from the last to the first
  Text("first");
  Press(PcKey::Up);
  Press(PcKey::Up);
  Press(PcKey::Up);
  Text("12");  // the age
  Press(PcKey::Enter);
  Press(PcKey::Enter);
  Press(PcKey::Enter);  // wraps from the last to the first
  Text("!");
  RunToIdle();
  EXPECT_EQ(form::QuestionTable[13].answer, "last");
  EXPECT_EQ(form::QuestionTable[11].answer, "12");
  EXPECT_EQ(Row(3, 8, 13), "first!");
  EXPECT_EQ(Row(13, 38, 41), "last");
  EXPECT_TRUE(PromptLit(1, 3));
  EXPECT_EQ(Attr(1, 12), 0x08) << "the prompts edited before are dark grey again";
}

TEST_F(Form, PgUpOnTheFirstBankAndPgDnOnTheLastEditTheSameQuestionAgain) {
  OpenEditor();
  ChooseRole(1);
  Press(PcKey::Down);
  Text("Z");
  Press(PcKey::Left);
  Press(PcKey::PgUp);  // the cursor goes behind the text again, insert mode on
  Text("C");
  Press(PcKey::Ins);
  Press(PcKey::PgUp);
  Text("Q");
  ChangeBank(PcKey::PgDn);
  ChangeBank(PcKey::PgDn);
  Text("x");
  Press(PcKey::Left);
  Press(PcKey::PgDn);
  Pause(1500);
  Text("y");
  RunToIdle();
  EXPECT_EQ(form::QuestionTable[2].answer, "ZC") << "full: Q is not taken in insert mode";
  EXPECT_EQ(Row(3, 39, 40), "xy") << "behind the text again";
  EXPECT_EQ(Title(), Cp(" ■ ANSI Questionnaire         "));
}

TEST_F(Form, ReturningToABankStartsAtItsFirstQuestion) {
  OpenEditor();
  ChooseRole(2);
  Press(PcKey::Enter);
  Press(PcKey::Enter);
  ChangeBank(PcKey::PgDn);
  Press(PcKey::Down);
  ChangeBank(PcKey::PgUp);
  Text("back");
  RunToIdle();
  EXPECT_EQ(Row(3, 8, 11), "back");
  EXPECT_TRUE(PromptLit(1, 3));
  EXPECT_FALSE(PromptLit(1, 4));
}

TEST_F(Form, F5SavesOnlyFromTheQuestionnaire) {
  OpenEditor();
  ChooseRole(1);
  Text("a");
  Press(PcKey::F5);
  Text("b");
  ChangeBank(PcKey::PgDn);
  Text("c");
  Press(PcKey::F5);
  Text("d");
  RunToIdle();
  EXPECT_EQ(form::QuestionTable[1].answer, "ab");
  EXPECT_EQ(Row(10, 12, 13), "cd");
  EXPECT_EQ(Title(), Cp(" ■ Essay                      "));
  EXPECT_TRUE(form_test::Names(root).empty()) << "nothing saved";
}

TEST_F(Form, EscKeepsWhatWasTypedForTheNextVisit) {
  OpenEditor();
  ChooseRole(1);
  Text("Zed");
  Press(PcKey::Enter);
  Text("zc");
  LeaveEditor();
  Press(PcKey::Enter);
  Pause(1500);
  RunToIdle();
  EXPECT_EQ(Row(3, 1, 10), "Alias: Zed");
  EXPECT_EQ(Row(3, 64, 65), "zc");
  EXPECT_EQ(Attr(1, 3), 0x0F) << "editing the alias again";
}

// ---------------------------------------------------------------- what a host is told

TEST_F(Form, TheHostIsToldWhichFieldIsEditedAndWhereItsCellsAre) {
  using Field = host::HeadlessHost::EditedField;
  auto same = [](const Field& a, const Field& b) {
    return a.prompt == b.prompt && a.column == b.column && a.row == b.row && a.length == b.length;
  };
  std::vector<std::pair<std::string, bool>> seen;
  auto expect = [&](const char* when, Field f) {
    Then([&, when, f] {
      seen.emplace_back(when, same(host.Field(), f));
      if (f.length > 0) {
        EXPECT_EQ(Row(f.row, f.column, f.column + f.length - 1), std::string(static_cast<std::size_t>(f.length), '.'))
            << when << ": the field's empty cells stand where the host was told";
      }
    });
  };
  OpenEditor();
  expect("the role chooser", Field{});
  ChooseRole(1);
  expect("the first question", Field{"Alias: ", 8, 3, 25});
  Press(PcKey::Enter);
  expect("the second question", Field{"Abbreviation: ", 64, 3, 2});
  Press(PcKey::Up);
  Press(PcKey::Up);
  expect("a continuation line, by the prompt it continues", Field{"Previous Aliases: ", 38, 13, 30});
  Press(PcKey::Up);
  expect("the line above it", Field{"Previous Aliases: ", 38, 12, 30});
  LeaveEditor();
  expect("back at the menu", Field{});
  RunToIdle();
  ASSERT_EQ(seen.size(), 6u);
  for (const auto& [when, ok] : seen) EXPECT_TRUE(ok) << when;
}

// With a SoundBlaster, so that F1 opens the music menu.
class FormWithSound : public FormProgram {
 protected:
  FormWithSound() : FormProgram(true) {}
};

TEST_F(FormWithSound, TheHostIsToldWhichItemOfEachMenuIsLit) {
  std::vector<std::string> seen;
  auto look = [&] { Then([&] { seen.push_back(host.Choice()); }); };
  host.Key(pc::Type(' '));
  t_ = 5'000'000;
  look();  // the main menu
  Press(PcKey::Down);
  look();
  Press(PcKey::F1);  // the music menu, the current tune lit
  Pause(1500);
  look();
  Press(PcKey::Up);
  look();
  Press(PcKey::Esc);
  Pause(1500);
  Press(PcKey::Enter);  // the form's role chooser
  Pause(1500);
  look();
  Press(PcKey::Up);
  look();
  RunToIdle();
  const std::vector<std::string> expected = {
      console::MenuLabels[0], console::MenuLabels[1],
      std::string(music::TuneTable[3].label), std::string(music::TuneTable[2].label),
      std::string(form::Roles[1].label), std::string(form::Roles[4].label)};
  EXPECT_EQ(seen, expected);
}

TEST_F(Form, UnsavedInputIsToldOnceTypedAndClearedOnceSaved) {
  std::vector<bool> seen;
  auto look = [&] { Then([&] { seen.push_back(host.Unsaved()); }); };
  OpenEditor();
  ChooseRole(1);
  Press(PcKey::Enter);
  Press(PcKey::Up);
  look();  // moving between fields types nothing
  Text("Zed");
  look();  // before the field is left
  ChangeBank(PcKey::PgDn);
  ChangeBank(PcKey::PgDn);
  Save();
  look();
  Press(PcKey::Enter);  // the form again, from the menu
  Pause(1500);
  Text("x");
  look();
  RunToIdle();
  EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(host.UnsavedChanges(), 3) << "told when it changed, not at every key";
}

// ---------------------------------------------------------------- characters

TEST_F(Form, PhoneNumbersTakeTheirFifteenCharactersOnly) {
  OpenEditor();
  ChooseRole(1);
  Press(PcKey::Enter);
  Press(PcKey::Enter);
  Press(PcKey::Enter);  // the voice phone number
  for (int c = 32; c <= 126; ++c) Key(pc::Type(static_cast<std::uint8_t>(c)));
  Press(PcKey::Enter);
  Key(pc::Type(130));
  Text("X+.9");
  RunToIdle();
  EXPECT_EQ(form::QuestionTable[4].answer, " ()-0123456789x");
  EXPECT_EQ(Row(5, 21, 40), " ()-0123456789x.....");
  EXPECT_EQ(Beeps(), (95 - 15) + 4);
  EXPECT_EQ(Row(6, 20, 39), "9...................") << "the data phone number takes the same";
}

TEST_F(Form, OtherAnswersTakeCodePage437UpTo175) {
  OpenEditor();
  ChooseRole(1);
  for (int c : {128, 130, 154, 164, 175, 176, 200, 219, 254, 255}) Key(pc::Type(static_cast<std::uint8_t>(c)));
  Press(PcKey::Enter);
  RunToIdle();
  EXPECT_EQ(form::QuestionTable[1].answer, "\x80\x82\x9A\xA4\xAF");
  EXPECT_EQ(Beeps(), 5);
}

// ---------------------------------------------------------------- the wipes

TEST_F(Form, BankWipeDiscardsKeysTypedWhileItRuns) {
  OpenEditor();
  ChooseRole(1);
  Press(PcKey::PgDn);
  // During the 0.8 s of the wipe: letters, extended keys, a whole F5.
  for (int i = 0; i < 8; ++i) {
    Pause(90);
    Key(i % 2 ? pc::Type('w') : pc::Press(i % 4 ? PcKey::F5 : PcKey::Down));
  }
  Pause(1500);
  Text("k");
  RunToIdle();
  EXPECT_EQ(Row(10, 12, 13), "k.");
  EXPECT_TRUE(PromptLit(1, 10)) << "still on the essay's first question";
  EXPECT_EQ(Beeps(), 0);
}

class Wipes : public testing_support::SystemTest {};

TEST_F(Wipes, ScrollOffBlanksInTheCurrentAttribute) {
  std::fill(Mem(), Mem() + 4000, 0x41);
  console::TextAttr = 0x1E;
  console::ScrollOff();
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      ASSERT_EQ(Char(col, row), ' ');
      ASSERT_EQ(Attr(col, row), 0x1E);
    }
}

TEST_F(Wipes, BankWipeLeavesNoKeyAndNoPendingScanCode) {
  console::TextAttr = 0x1E;
  host.Key(pc::Press(PcKey::F5));
  EXPECT_EQ(console::GetKey(), 0) << "the scan code is pending";
  host.Key(pc::Press(PcKey::PgUp), 300'000);
  host.Key(pc::Type('q'), 500'000);
  console::BankWipe();
  EXPECT_FALSE(console::KeyWaiting());
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(Attr(col, row), 0x07);
  EXPECT_EQ(console::TextAttr, 0x1E);
}

// ---------------------------------------------------------------- the save flow

TEST_F(Form, SavingWithoutAnAbbreviationUsesXxAndTheNextVisitShowsItEmpty) {
  std::vector<std::string> rows;
  auto look = [&] {
    for (int r : {18, 19, 22, 25}) rows.push_back(Row(r));
  };
  OpenEditor();
  ChooseRole(1);
  ChangeBank(PcKey::PgDn);
  ChangeBank(PcKey::PgDn);
  Press(PcKey::F5);
  Then(look);
  Key(pc::Type(' '));
  Pause(1500);
  Press(PcKey::Enter);  // the editor again
  Pause(1500);
  std::string field;
  Then([&] { field = Row(3, 64, 65); });
  ChangeBank(PcKey::PgDn);
  ChangeBank(PcKey::PgDn);
  Press(PcKey::F5);
  Then(look);
  Key(pc::Type(' '));
  Pause(1500);
  ExitProgram();
  EXPECT_EQ(Run(), 0);
  auto padded = [](std::string s) { return s + std::string(80 - s.size(), ' '); };
  const std::vector<std::string> saved = {
      padded("          I am unable to find the abbreviation of the applicant"),
      padded("          therefore I will change it to a valid response."),
      padded("          I am saving the application file to: xx-QUOR.APP"),
      padded("                      Press any key to continue..."),
  };
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 4), saved);
  EXPECT_EQ(std::vector<std::string>(rows.begin() + 4, rows.end()), saved) << "shown again on the second save";
  EXPECT_EQ(field, "..") << "the placeholder is emptied on the next visit";
  EXPECT_EQ(form_test::Names(root), std::vector<std::string>{"xx-QUOR.APP"});
  EXPECT_EQ(form::QuestionTable[2].answer, "xx");
}

TEST_F(Form, AnAbbreviationTypedAsUpperCaseXxStays) {
  OpenEditor();
  ChooseRole(1);
  Press(PcKey::Enter);
  Text("XX");
  ChangeBank(PcKey::PgDn);
  ChangeBank(PcKey::PgDn);
  Press(PcKey::F5);
  std::string row18;
  Then([&] { row18 = Row(18); });
  Key(pc::Type(' '));
  Pause(1500);
  Press(PcKey::Enter);
  Pause(1500);
  RunToIdle();
  EXPECT_EQ(row18, std::string(80, ' ')) << "no notice";
  EXPECT_EQ(Row(3, 64, 65), "XX");
  EXPECT_EQ(form_test::Names(root), std::vector<std::string>{"XX-QUOR.APP"});
}

// The abbreviation names the file, which stays a visible file in the
// current directory; the answer in the file keeps what was typed.
struct AbbreviationCase {
  const char* name;
  std::string typed;     // code page 437
  std::string shown;     // the file name on row 22, code page 437
  std::string fileName;  // as the host names it, UTF-8
  friend void PrintTo(const AbbreviationCase& c, std::ostream* os) { *os << c.name; }
};

class AbbreviationAsFileName : public FormProgram, public ::testing::WithParamInterface<AbbreviationCase> {};

TEST_P(AbbreviationAsFileName, NamesAVisibleFileHere) {
  const AbbreviationCase& c = GetParam();
  OpenEditor();
  ChooseRole(1);
  Press(PcKey::Enter);
  Text(c.typed);
  ChangeBank(PcKey::PgDn);
  ChangeBank(PcKey::PgDn);
  Press(PcKey::F5);
  std::string row22;
  Then([&] { row22 = Row(22); });
  Key(pc::Type(' '));
  Pause(1500);
  ExitProgram();
  EXPECT_EQ(Run(), 0);
  const std::string notice = "          I am saving the application file to: " + c.shown;
  EXPECT_EQ(row22, notice + std::string(80 - notice.size(), ' ')) << "the name written";
  EXPECT_EQ(form_test::Names(root), std::vector<std::string>{c.fileName});
  EXPECT_NE(File(c.fileName).find("Abbreviation: " + c.typed + "\r\n"), std::string::npos) << "the answer as typed";
}

INSTANTIATE_TEST_SUITE_P(
    Form, AbbreviationAsFileName,
    ::testing::Values(AbbreviationCase{"AFolderSeparator", "/\x82", "_\x82-QUOR.APP", "_é-QUOR.APP"},
                      AbbreviationCase{"ADrive", "c:", "c_-QUOR.APP", "c_-QUOR.APP"},
                      AbbreviationCase{"ABackslash", "\\x", "_x-QUOR.APP", "_x-QUOR.APP"},
                      AbbreviationCase{"ADot", ".", "_-QUOR.APP", "_-QUOR.APP"},
                      AbbreviationCase{"TwoDots", "..", "__-QUOR.APP", "__-QUOR.APP"},
                      AbbreviationCase{"ALeadingDot", ".a", "_a-QUOR.APP", "_a-QUOR.APP"},
                      AbbreviationCase{"ADotAfterALetter", "a.", "a.-QUOR.APP", "a.-QUOR.APP"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Form, SavingTwiceReplacesTheFile) {
  OpenEditor();
  ChooseRole(1);
  Text("One");
  Press(PcKey::Enter);
  Text("ab");
  ChangeBank(PcKey::PgDn);
  ChangeBank(PcKey::PgDn);
  Save();
  Press(PcKey::Enter);
  Pause(1500);
  Key(pc::Ctrl(PcKey::Y));
  Text("Two");
  ChangeBank(PcKey::PgDn);
  ChangeBank(PcKey::PgDn);
  Save();
  ExitProgram();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(File("ab-QUOR.APP").substr(0, 29), "Two's Application to Quorvane");
  EXPECT_EQ(form_test::Names(root), std::vector<std::string>{"ab-QUOR.APP"});
}

}  // namespace
