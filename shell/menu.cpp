#include <cstring>

#include "console/console.h"
#include "console/fades.h"
#include "console/images.h"
#include "form/application_editor.h"
#include "music/music.h"
#include "pc/cp437.h"
#include "pc/pc.h"
#include "console/title_bar.h"
#include "console/version.h"
#include "shell/shell.h"

namespace shell {

using namespace console;
using pc::operator""_cp;

namespace {
void DrawLabel(const std::string& label, int column, int row, std::uint8_t fg, std::uint8_t bg) {
  SetForeground(fg);
  SetBackground(bg);
  MoveCursor(column, row);
  WriteText(label);
}
}  // namespace

void ReturnToMenu() {
  FadeOut();
  ClearScreen();
  TitleBar(kVersion);
  FadeIn();
}

std::uint8_t MainMenu(const std::array<std::string, 3>& labels, std::uint8_t count,
                      std::uint8_t highlightForeground, std::uint8_t highlightBackground,
                      std::uint8_t normalForeground, std::uint8_t normalBackground, int column, int firstRow) {
  SetForeground(normalForeground);
  SetBackground(normalBackground);
  for (int i = 1; i <= count; ++i) {
    MoveCursor(column, firstRow + i - 1);
    WriteText(labels[static_cast<std::size_t>(i - 1)]);
  }
  HideCursor();

  int current = 1, previous = 1;
  int currentRow = firstRow, previousRow = firstRow;
  std::uint8_t result = 0;
  bool done = false;
  while (!done) {
    HideCursor();
    DrawLabel(labels[static_cast<std::size_t>(previous - 1)], column, previousRow, normalForeground, normalBackground);
    DrawLabel(labels[static_cast<std::size_t>(current - 1)], column, currentRow, highlightForeground,
              highlightBackground);
    pc::Pc().Host().ChoiceLit(labels[static_cast<std::size_t>(current - 1)]);
    SetForeground(7);
    SetBackground(0);
    std::uint8_t k = GetKey();

    if (k == static_cast<std::uint8_t>(kHiddenSequence[0])) {
      std::size_t matched = 1;
      while (matched < kHiddenSequence.size()) {
        k = GetKey();
        if (k != static_cast<std::uint8_t>(kHiddenSequence[matched])) break;
        ++matched;
      }
      if (matched == kHiddenSequence.size()) HiddenCredits();
    }

    if (k == 0) {
      const std::uint8_t s = GetKey();
      previous = current;
      previousRow = currentRow;
      if (s == 35) {
        HelpPage();
      } else if (s == 80) {
        current = current == count ? 1 : current + 1;
      } else if (s == 72) {
        current = current == 1 ? count : current - 1;
      }
      currentRow = firstRow + current - 1;
      k = s;
    }
    if (k == 59) music::MusicMenu();
    if (k == 13) {
      if (current == 1) {
        InfoPages();
        ReturnToMenu();
      } else if (current == 2) {
        FadeOut();
        ClearScreen();
        SetForeground(8);
        form::ApplicationEditor();
        ReturnToMenu();
      } else if (current == 3) {
        done = true;
        result = 3;
      }
    }
  }
  SetForeground(7);
  SetBackground(0);
  return result;
}

}  // namespace shell
