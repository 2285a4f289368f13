#include "form/question_table.h"

#include <string_view>

#include "form/application_editor.h"
#include "pc/cp437.h"

namespace form {

using pc::operator""_cp;

Questions QuestionTable;
bool QuestionTableFilled = false;
ApplicantRole ChosenRole = 0;

namespace {

struct Content {
  std::string_view prompt;
  std::int16_t column, row, maximumLength;
};

constexpr auto kEssayLine = "→ "_cp;

// Prompts keep their trailing blanks: the field starts right behind them.
constexpr std::array<Content, kQuestionCount> kContent = {{
    // general information
    {"Alias: ", 1, 3, 25},
    {"Abbreviation: ", 50, 3, 2},
    {"Real Name: ", 1, 4, 40},
    {"Voice Phone Number: ", 1, 5, 20},
    {"Data Phone Number: ", 1, 6, 20},
    {"E-mail Address: ", 1, 7, 50},
    {"City: ", 1, 8, 60},
    {"Address: ", 1, 9, 57},
    {"Affiliations [past/present]: ", 1, 10, 30},
    {"", 30, 11, 30},
    {"Age: ", 1, 12, 2},
    {"Previous Aliases: ", 20, 12, 30},
    {"", 38, 13, 30},
    // essay
    {"Type away: ", 1, 10, 68},
    {kEssayLine, 1, 11, 77},
    {kEssayLine, 1, 12, 77},
    {kEssayLine, 1, 13, 77},
    {kEssayLine, 1, 14, 77},
    {kEssayLine, 1, 15, 77},
    {kEssayLine, 1, 16, 77},
    {kEssayLine, 1, 17, 77},
    {kEssayLine, 1, 18, 77},
    {kEssayLine, 1, 19, 77},
    {kEssayLine, 1, 20, 77},
    {kEssayLine, 1, 21, 77},
    // ANSI artist
    {"How long have you been drawing ANSI?: ", 1, 3, 20},
    {"What is your favorite editor?: ", 1, 4, 20},
    {"Orginal art? or from another source (comic books etc.)?: ", 1, 5, 22},
    {"Average time to complete an ANSI pic?: ", 1, 6, 20},
    {"How many can you produce in a month?: ", 1, 7, 21},
    {"Anything else we should know?: ", 1, 9, 48},
    {"", 32, 10, 48},
    {"", 32, 11, 48},
    {"", 32, 12, 48},
    // VGA artist
    {"How long have you been drawing VGA?: ", 1, 3, 20},
    {"What is your favorite editor?: ", 1, 4, 20},
    {"Orginal art? or from another source (comic books etc.)?: ", 1, 5, 22},
    {"Average time to complete a VGA pic?: ", 1, 6, 20},
    {"How many can you produce in a month?: ", 1, 7, 21},
    {"Anything else we should know?: ", 1, 9, 48},
    {"", 32, 10, 48},
    {"", 32, 11, 48},
    {"", 32, 12, 48},
    // coder
    {"How long have you been coding?: ", 1, 3, 47},
    {"Number of projects you have produced?: ", 1, 4, 20},
    {"How long does a small project take (loader/small util)?: ", 1, 5, 22},
    {"How small can you smush a program?: ", 1, 6, 43},
    {"What modes can you code in (text, 320x200, 640x480, SVGA...)?: ", 1, 7, 16},
    {"What languages can you code well in?: ", 1, 8, 41},
    {"", 39, 9, 41},
    {"What kind of things do you like to code (loaders, utils...)?: ", 1, 10, 17},
    {"", 1, 11, 79},
    // musician
    {"How long have you been tracking?: ", 1, 3, 45},
    {"Number of songs you have composed?: ", 1, 4, 20},
    {"Longest tune (minutes)?: ", 1, 5, 31},
    {"How long does it take you to compose a song?: ", 1, 6, 33},
    {"Favorite tracker?: ", 1, 7, 60},
    {"Music style?: ", 1, 8, 65},
    {"Any additional comments you wish to mention?: ", 1, 10, 33},
    {"", 1, 11, 80},
    {"", 1, 12, 80},
}};

}  // namespace

namespace {
// Named first: clang 14 crashes on a table built straight from the literals.
constexpr auto kAnsiTitle = " ■ ANSI Questionnaire"_cp;
constexpr auto kVgaTitle = " ■ VGA Questionnaire"_cp;
constexpr auto kMusicianTitle = " ■ Musician Questionnaire"_cp;
constexpr auto kCoderTitle = " ■ Coder Questionnaire"_cp;
constexpr auto kAnsiHeading = "                   ■ Ansi Artist Application ■"_cp;
constexpr auto kVgaHeading = "                   ■ VGA Artist  Application ■"_cp;
constexpr auto kMusicianHeading = "                 ■ Musician Artist Application ■"_cp;
constexpr auto kCoderHeading = "                    ■ Coder Application ■"_cp;
}  // namespace

const std::array<Role, 5> Roles = {{
    {{}, {}, {}, {1, 0}},
    {"    Ansi Artist ", kAnsiTitle, kAnsiHeading, {26, 34}},
    {"    VGA  Artist ", kVgaTitle, kVgaHeading, {35, 43}},
    {"    Musician    ", kMusicianTitle, kMusicianHeading, {53, 61}},
    {"    Coder       ", kCoderTitle, kCoderHeading, {44, 52}},
}};

const Role& RoleOf(ApplicantRole role) { return Roles[role < Roles.size() ? role : 0]; }

QuestionRange BankQuestions(QuestionBank bank, ApplicantRole role) {
  switch (bank) {
    case 1: return {1, 13};
    case 2: return {14, 25};
    default: return RoleOf(role).questionnaire;
  }
}

void FillQuestionTable() {
  for (int i = 1; i <= kQuestionCount; ++i) {
    const Content& c = kContent[static_cast<std::size_t>(i - 1)];
    QuestionTable[i] = Question{std::string(c.prompt), c.column, c.row, c.maximumLength, {}};
  }
  QuestionTableFilled = true;
  ChosenRole = 0;
}

void ResetForm() {
  QuestionTable = Questions{};
  QuestionTableFilled = false;
  ChosenRole = 0;
  ResetApplicationEditor();
}

}  // namespace form
