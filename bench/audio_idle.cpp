// audio_idle: the terminal host with its audio device open and a still
// screen, for measuring what silence costs (bench/tune_cpu.sh) and for
// recording what a sound sounds like across a quiet spell.
//
//   audio_idle wait   nothing ever sounds; waits for a key, Esc ends
//   audio_idle beep   the field editor's beep, then waits; each key beeps
//                     again, Esc ends
//   audio_idle tune   tune 4 for 3 s, then StopTune and wait; each key plays
//                     it for 3 s again, Esc ends
#include <cstdio>
#include <cstring>
#include <string>

#include "assets/assets.h"
#include "console/console.h"
#include "console/images.h"
#include "host/term/tty_host.h"
#include "music/music.h"
#include "shell/shell.h"

namespace {

void Still() {
  shell::ResetSystem();
  console::HideCursor();
  console::ShowImage(assets::ScreenImages[assets::kMenuImage]);
}

void Wait() {
  Still();
  while (console::GetKey() != 27) {
  }
}

void Beeps() {
  Still();
  do console::Beep();
  while (console::GetKey() != 27);
}

void Tune() {
  Still();
  music::InstallTunePlayer();
  do {
    music::PlayTune(music::TuneModule(4));
    console::WaitMs(3000);
    music::StopTune();
  } while (console::GetKey() != 27);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  void (*entry)() = mode == "wait" ? Wait : mode == "beep" ? Beeps : mode == "tune" ? Tune : nullptr;
  if (entry == nullptr) {
    std::fprintf(stderr, "usage: audio_idle wait|beep|tune\n");
    return 2;
  }
  host::term::TtyHost tty(host::term::TtyConfig::FromEnvironment());
  std::string error;
  if (!tty.Start(error)) {
    std::fprintf(stderr, "audio_idle: %s\n", error.c_str());
    return 2;
  }
  if (!tty.Machine().Audio().AudioPresent()) std::fprintf(stderr, "audio_idle: no audio device opened\n");
  return tty.Run(entry);
}
