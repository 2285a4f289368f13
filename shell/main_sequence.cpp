#include "console/console.h"
#include "console/display.h"
#include "console/fades.h"
#include "console/images.h"
#include "form/question_table.h"
#include "pc/pc.h"
#include "shell/shell.h"

namespace shell {

using namespace console;

void MainSequence() {
  InitConsole();
  HideCursor();
  MenuLabels = {"  Lanternfall            ", "      Application        ", "     Exit Vorlisk/2      "};
  form::ResetForm();

  WaitMs(750);

  HideCursor();
  FadeOut();
  ResetTextMode();
  TextAttr = StartupAttr;
  ClearScreen();
  ShowImage(TitleImage);
  HideCursor();
  const std::uint8_t saved = ScreenOff();
  WaitMs(4);
  LoadUserFont();
  HideCursor();
  ScreenOn(saved);
  HideCursor();
  FadeIn();
  GetKey();

  FlashToWhite();
  TitleBar("2.9f");
  FlashToBlack();

  MainMenu(MenuLabels, 3, 15, 4, 7, 0, 46, 21);

  ExitPicture();
  FadeOut();
  HideCursor();
  ClosingScreen();
  ShowCursor();
  pc::Pc().Exit(0);
}

}  // namespace shell
