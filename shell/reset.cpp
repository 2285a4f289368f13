// The one reset of the whole system. Each subsystem resets its own globals;
// a subsystem that keeps state adds its reset here.
#include "console/console.h"
#include "console/fades.h"
#include "console/images.h"
#include "console/title_bar.h"
#include "detect/detect.h"
#include "form/question_table.h"
#include "music/music.h"
#include "shell/shell.h"

namespace shell {

void ResetSystem() {
  console::InitConsole();
  console::ResetFades();
  console::ResetImages();
  detect::ResetDetect();
  console::ResetTitleBar();
  music::ResetMusic();
  form::ResetForm();
}

}  // namespace shell
