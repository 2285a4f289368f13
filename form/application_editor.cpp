#include "form/application_editor.h"

#include <string>

#include "console/console.h"
#include "console/fades.h"
#include "console/images.h"
#include "form/application_file.h"
#include "form/question_pages.h"
#include "pc/cp437.h"
#include "pc/pc.h"

namespace form {

using namespace console;
using pc::operator""_cp;

bool RoleChosen = false;
std::uint8_t ExitKey = 0;
CharSet AllowedChars{};

namespace {

constexpr std::uint8_t kEnter = 13, kEsc = 27, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kDown = 80,
                       kPgDn = 81, kF5 = 63;
constexpr std::uint8_t kChooserLeft = 5;
constexpr int kAbbreviation = 2;

// The visit's own state.
struct Visit {
  QuestionBank bank = 1;
  bool leave = false;
  bool save = false;
};

void SlideRowsAway(int top, int bottom, bool firstLeft) {
  for (int pass = 0; pass < kScreenCols; ++pass) {
    bool left = firstLeft;
    for (int row = top; row <= bottom; ++row, left = !left) {
      if (left) ShiftRowsLeft(1, row, kScreenCols, row, 7);
      else ShiftRowsRight(1, row, kScreenCols, row, 7);
    }
    WaitMs(2);
  }
}

void ChooseRole(Visit& visit) {
  SetForeground(15);
  MoveCursor(1, 1);
  WritePiped("             |08■ |15Wh|07ic|08h |15Po|07si|08tion"_cp);
  WritePiped(" |15A|07r|08e |15Y|07o|08u |15Ap|07pl|08ying");
  WritePiped(" |15F|07o|08r|15?");
  MoveCursor(1, 3);
  WritePiped(SeparatorLine);
  MoveCursor(1, 8);
  WritePiped(SeparatorLine);

  const std::uint8_t result =
      RoleChooser(22, 4, 4, 1, 0, {Roles[1].label, Roles[2].label, Roles[3].label, Roles[4].label});
  if (result == kChooserLeft) {
    visit.leave = true;
    RoleChosen = false;
    SetBackground(0);
    return;
  }
  RoleChosen = true;
  ChosenRole = result;
  // Rows 3-8 slide out, every other row the other way.
  SlideRowsAway(3, 8, true);
}

// Edits the bank's questions one by one until a key ends the bank.
void EditBank(QuestionBank bank) {
  const QuestionRange range = BankQuestions(bank, ChosenRole);
  int current = range.first;
  ExitKey = 0;
  while (!BankExitKeys[bank].Contains(ExitKey)) {
    AllowedChars = bank == 1 && (current == 4 || current == 5) ? PhoneCharSet : GeneralCharSet;
    Question& q = QuestionTable[current];
    MoveCursor(q.column, q.row);
    SetForeground(15);
    WriteText(q.prompt);
    // A continuation line goes by the prompt of the line it continues.
    int asked = current;
    while (asked > range.first && QuestionTable[asked].prompt.empty()) --asked;
    pc::Pc().Host().EditingField(QuestionTable[asked].prompt, CursorColumn(), CursorRow(), q.maximumLength);
    std::string answer =
        EditField(CursorColumn(), CursorRow(), q.answer, ".", "", q.maximumLength, -1, AllowedChars, true, ExitKey);
    pc::Pc().Host().EditingField({}, 0, 0, 0);
    if (answer.size() > kMaxAnswer) answer.resize(kMaxAnswer);
    q.answer = std::move(answer);
    MoveCursor(q.column, q.row);
    SetForeground(8);
    WriteText(q.prompt);

    if (ExitKey == kEnter || ExitKey == kDown) current = current == range.last ? range.first : current + 1;
    else if (ExitKey == kUp) current = current == range.first ? range.last : current - 1;
  }
}

void BankLoop(Visit& visit) {
  while (!visit.leave) {
    DrawQuestionPage(visit.bank, ChosenRole);
    EditBank(visit.bank);
    if (ExitKey == kPgUp) --visit.bank;
    if (ExitKey == kPgDn) ++visit.bank;
    if (ExitKey == kEsc) visit.leave = true;
    if (visit.bank == 3 && ExitKey == kF5) visit.leave = visit.save = true;
    if (!visit.leave) BankWipe();
  }
}

void SaveFlow() {
  HideCursor();
  SetForeground(7);
  for (int pass = 0; pass < kScreenCols; ++pass) {
    ShiftRowsLeft(1, 13, kScreenCols, 25, 7);
    WaitMs(2);
  }
  std::string& abbreviation = QuestionTable[kAbbreviation].answer;
  if (abbreviation.empty()) {
    abbreviation = "xx";
    MoveCursor(1, 18);
    WriteText("          I am unable to find the abbreviation of the applicant");
    MoveCursor(1, 19);
    WriteText("          therefore I will change it to a valid response.");
  }
  const std::string fileName = FileNameOf(abbreviation);
  MoveCursor(1, 22);
  SetForeground(15);
  WriteText("          I am saving the application file to: ");
  WriteText(fileName);
  WriteApplicationFile(fileName, ChosenRole);
  pc::Pc().Host().UnsavedInput(false);
  MoveCursor(1, 25);
  SetForeground(7);
  WriteText("                      Press any key to continue...");
  GetKey();
}

void Closing() {
  HideCursor();
  SetForeground(7);
  ScrollOff();
  ExitKey = 0;
}

}  // namespace

// The abbreviation names the file but must not steer where it goes or hide
// it: the characters that separate folders or name a drive, and the dots a
// name would start with, become '_'.
std::string FileNameOf(std::string_view abbreviation) {
  std::string name(abbreviation);
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  for (char& c : name) {
    if (c != '.') break;
    c = '_';
  }
  return name + "-QUOR.APP";
}

std::optional<std::string> ApplicationFor(std::string_view fileName) {
  if (!RoleChosen || fileName != FileNameOf(QuestionTable[kAbbreviation].answer)) return std::nullopt;
  return ApplicationText(ChosenRole);
}

std::uint8_t RoleChooser(int column, int row, std::uint8_t count, std::uint8_t selectedBackground,
                         std::uint8_t normalBackground, const std::array<std::string_view, 4>& labels) {
  int lit = 1;
  std::uint8_t code = 0;
  do {
    for (int i = 1; i <= count; ++i) {
      MoveCursor(column, row + i - 1);
      if (i == lit) {
        SetForeground(15);
        SetBackground(selectedBackground);
      } else {
        SetForeground(7);
        SetBackground(normalBackground);
      }
      WritePiped(labels[static_cast<std::size_t>(i - 1)]);
      if (i == lit) {
        MoveCursor(column + 1, row + i - 1);
        WritePiped("→"_cp);
      }
      SetBackground(selectedBackground);
    }
    pc::Pc().Host().ChoiceLit(labels[static_cast<std::size_t>(lit - 1)]);
    code = GetKey();
    if (code == 0) {
      code = GetKey();
      if (code == kDown || code == kRight) lit = lit == count ? 1 : lit + 1;
      else if (code == kLeft || code == kUp) lit = lit == 1 ? count : lit - 1;
    }
    // The test is on the last code read, so a scan code of 27 (Alt-]) ends
    // the choice like Esc.
  } while (code != kEnter && code != kEsc);
  SetForeground(7);
  return code == kEsc ? kChooserLeft : static_cast<std::uint8_t>(lit);
}

void ApplicationEditor() {
  if (QuestionTable[kAbbreviation].answer == "xx") QuestionTable[kAbbreviation].answer.clear();
  SetShiftScreenBase();
  if (!QuestionTableFilled) FillQuestionTable();
  ShowImage(FormImage);
  FadeIn();
  HideCursor();

  Visit visit;
  if (!RoleChosen) ChooseRole(visit);
  ShowCursor();
  if (!visit.leave) BankLoop(visit);
  if (visit.save) SaveFlow();
  Closing();
}

void ResetApplicationEditor() {
  RoleChosen = false;
  ExitKey = 0;
  AllowedChars = CharSet{};
}

}  // namespace form
