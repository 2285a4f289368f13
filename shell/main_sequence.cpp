#include "console/console.h"
#include "console/display.h"
#include "console/fades.h"
#include "console/images.h"
#include "detect/detect.h"
#include "form/application_editor.h"
#include "form/question_table.h"
#include "music/music.h"
#include "pc/pc.h"
#include "console/title_bar.h"
#include "console/version.h"
#include "shell/shell.h"

namespace shell {

using namespace console;

void MainSequence() {
  ResetSystem();
  HideCursor();
  MenuLabels = {"  Lanternfall            ", "      Application        ", "     Exit Vorlisk/2      "};
  music::CurrentTune = 4;
  form::QuestionTableFilled = false;
  form::RoleChosen = false;

  detect::DetectionPhase();
  WaitMs(750);
  if (detect::SoundBlasterPresent) {
    music::InstallTunePlayer();
    music::PlayTune(music::TuneModule(music::CurrentTune));
  }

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
  // The music fades out with the screen, and stops once both are dark.
  if (detect::SoundBlasterPresent) music::FadeTune(kFadeMs);
  FadeOut();
  if (detect::SoundBlasterPresent) music::StopTune();
  HideCursor();
  ClosingScreen();
  ShowCursor();
  pc::Pc().Exit(0);
}

}  // namespace shell
