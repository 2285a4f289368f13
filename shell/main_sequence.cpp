#include "console/console.h"
#include "console/display.h"
#include "console/fades.h"
#include "console/images.h"
#include "pc/pc.h"
#include "shell/shell.h"
#include "shell/version.h"

namespace shell {

using namespace console;

void MainSequence() {
  ResetSystem();
  HideCursor();
  MenuLabels = {"  Lanternfall            ", "      Application        ", "     Exit Vorlisk/2      "};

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
  TitleBar(kVersion);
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
