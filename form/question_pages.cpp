#include "form/question_pages.h"

#include <string>

#include "console/console.h"
#include "console/images.h"

namespace form {

using namespace console;
using pc::operator""_cp;

namespace {

std::string_view Title(QuestionBank bank, ApplicantRole role) {
  static constexpr auto kGeneral = " ■ General Information"_cp;
  static constexpr auto kEssay = " ■ Essay"_cp;
  if (bank == 1) return kGeneral;
  if (bank == 2) return kEssay;
  return RoleOf(role).pageTitle;
}

void WriteFooter(QuestionBank bank) {
  static constexpr auto kGeneral =
      " |08■ [|15pgdn|08]|07 to advance question banks  |08·|07  |08[|15o1|08/|15o3|08]|07"_cp;
  static constexpr auto kEssay =
      " |08■ [|15pgup|08/|15dn|08]|07 to advance question banks  |08·|07  |08[|15o2|08/|15o3|08]|07"_cp;
  static constexpr auto kSave = " |08■ [|15F5|08]|07 to save application  |08·|07"_cp;
  static constexpr auto kBack = "  |08[|15pgup|08]|07 to advance question banks  |08·|07  "_cp;
  static constexpr auto kPage = "|08[|15o3|08/|15o3|08]|07"_cp;
  MoveCursor(1, bank == 1 ? 16 : 25);
  if (bank == 1) {
    WritePiped(kGeneral);
  } else if (bank == 2) {
    WritePiped(kEssay);
  } else {
    WritePiped(kSave);
    WritePiped(kBack);
    WritePiped(kPage);
  }
}

void WriteEssayExplanation() {
  static constexpr std::string_view kLines[] = {
      "Explain to us a bit about yourself, what you plan to contribute upon",
      "acceptance, and anything else you feel we should know.",
      "Professional work, previous experience, and references would also be",
      "highly appreciated.",
  };
  SetForeground(7);
  for (int i = 0; i < 4; ++i) {
    MoveCursor(1, 3 + i);
    WriteText(kLines[i]);
  }
  MoveCursor(1, 9);
  WritePiped(SeparatorLine);
  MoveCursor(1, 22);
  WritePiped(SeparatorLine);
}

}  // namespace

void DrawFieldDots(std::uint8_t column, std::uint8_t row, std::uint8_t count, std::uint8_t foreground,
                   std::uint8_t background) {
  PokeText(column, row, std::string(count, '.'), foreground, background);
}

void DrawQuestionPage(QuestionBank bank, ApplicantRole role) {
  if (bank == 1) ShowImage(FormImage);
  if (bank == 3) ShowImage(QuestionnaireImage);

  SetForeground(15);
  SetBackground(1);
  MoveCursor(1, 1);
  WriteText(std::string(kScreenCols, ' '));
  MoveCursor(1, 1);
  WriteText(Title(bank, role));
  SetBackground(0);

  if (bank == 2) WriteEssayExplanation();

  SetForeground(8);
  WriteFooter(bank);

  MoveCursor(65, 1);
  WritePiped("|17[   ][   ][    ]");
  SetForeground(7);
  SetBackground(0);

  const QuestionRange range = BankQuestions(bank, role);
  for (int i = range.first; i <= range.last; ++i) {
    const Question& q = QuestionTable[i];
    SetForeground(8);
    MoveCursor(q.column, q.row);
    WriteText(q.prompt);
    DrawFieldDots(static_cast<std::uint8_t>(CursorColumn()), static_cast<std::uint8_t>(q.row),
                  static_cast<std::uint8_t>(q.maximumLength), 7, 0);
    MoveCursor(q.column + static_cast<int>(q.prompt.size()), q.row);
    SetForeground(7);
    WriteText(q.answer);
  }
}

}  // namespace form
