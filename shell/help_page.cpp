// The on-line help: one screen on the editing keys, the lock indicators and
// the information section, left with Esc.
#include "console/console.h"
#include "console/fades.h"
#include "pc/cp437.h"
#include "shell/shell.h"

namespace shell {

using namespace console;
using pc::operator""_cp;

namespace {
// Rows and columns count from 1. Colour codes in the text take exactly two digits, so "|152" is
// colour 15 followed by the character 2.
void Line(int row, std::string_view text) {
  MoveCursor(1, row);
  WritePiped(text);
}
}  // namespace

// Draws the whole page between FadeOut and FadeIn, so it comes into view complete, then holds it
// until Esc. Rows that get no text, such as 2, 11 and 15, stay as ClearScreen left them.
void HelpPage() {
  HideCursor();
  FadeOut();
  ClearScreen();

  SetForeground(15);
  SetBackground(1);
  MoveCursor(1, 1);
  // Blanks written in background 1 turn the full width of row 1 into a bar; the cursor then goes
  // back to column 1 so that the title overprints it.
  for (int i = 0; i < kScreenCols; ++i) WriteText(' ');
  MoveCursor(1, 1);
  WriteText(" ■ Vorlisk/2 On-line Help & Program Information"_cp);
  // Ends the bar's colour here, or the body text would be written on it too.
  SetBackground(0);

  Line(3, "|07This page contains various things you should know about |15Vorlisk|07/|152|07"_cp);
  Line(4, "      These are the available keys when editing info:"_cp);
  Line(5, "      |08[|15↑↓←→|08]|07      - you can use the arrows to change questions (up/dn)"_cp);
  Line(6, "                    and go back in the current question being edited"_cp);
  Line(7, "                    so you can change what you just typed (left/right)"_cp);
  Line(8, "      |08[|15Ctrl|08-|15Y|08]|07    - deletes the entire current line being entered"_cp);
  Line(9, "      |08[|15beEp!|08]|07     - you typed in an invalid character (you can't use that"_cp);
  Line(10, "                    character in other words for that question response)"_cp);
  Line(12, "      |08[|15NumLock|08]|07   - are available when editing and their current status is"_cp);
  Line(13, "      |08[|15CapsLock|08]|07    indicated at the top right hand corner of the screen"_cp);
  Line(14,
       "      |08[|15Insert|08]|07      (|15white|07 or |02green |07= on|07 / |08darkgrey|07 or |04red |07= off|07)"_cp);
  Line(16, "      |08[|15pgup|08/|15dn|08]|07   - are used to change question 'pages'.  these are basically"_cp);
  Line(17, "                    groups of questions under a certain heading such as:"_cp);
  Line(18, "                    personal, essay, and application sections"_cp);
  // Has no colour code of its own: it keeps the 07 last set in row 16, as rows 17 and 18 do.
  Line(20, "This is really intended for helping you out in the application editor."_cp);
  Line(21, "|15Lanternfall|07 is an information section on Quorvane, and"_cp);
  Line(22, "contains somethings you should know about your application."_cp);

  SetForeground(8);
  Line(25, " |08■ [|15ESC|08]|07 to exit to main menu"_cp);
  FadeIn();

  // 27 is Esc; any other key is read and dropped.
  while (GetKey() != 27) {
  }
  ReturnToMenu();
}

}  // namespace shell
