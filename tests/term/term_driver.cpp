// term_driver: the terminal host without the program, for trying it by hand
// and for the figures in host/term/README.md.
//
//   term_driver             the built-in pictures, each faded in; a key for
//                           the next, Esc to end; the last one stays
//   term_driver --idle      one picture, then waits for a key (measure CPU
//                           and wake-ups meanwhile)
//   term_driver --bytes     no terminal: bytes a fade step writes, per
//                           picture and colour path
//   term_driver --keys FILE every key value read, one line a key (an
//                           extended key as "0 scan"), appended to FILE as it
//                           comes; Esc ends
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "assets/assets.h"
#include "console/console.h"
#include "console/fades.h"
#include "console/images.h"
#include "host/headless/headless.h"
#include "host/term/screen_writer.h"
#include "host/term/tty_host.h"
#include "pc/cp437.h"
#include "shell/shell.h"

namespace {

using host::term::ColourMode;

pc::DisplayState Faded(pc::DisplayState s, int level) {
  for (int i = 0; i < 64; ++i)
    for (auto& c : s.dac[static_cast<std::size_t>(i)]) c = static_cast<std::uint8_t>(level * c / 63);
  return s;
}

int FadeBytes() {
  host::HeadlessHost h;
  std::printf("picture  path        first frame  worst fade step  whole fade (64 steps)\n");
  for (std::size_t p = 0; p < assets::ScreenImages.size(); ++p) {
    pc::DisplayState s = h.Machine().CurrentDisplay(0);
    std::copy(assets::ScreenImages[p].begin(), assets::ScreenImages[p].end(), s.mem.begin());
    for (ColourMode mode : {ColourMode::Palette16, ColourMode::Direct24, ColourMode::Indexed256}) {
      host::term::ScreenWriter w(mode);
      w.SetSync(true);
      std::string out;
      w.Update(host::term::FrameFromDisplay(s), out);
      const std::size_t first = out.size();
      std::size_t worst = 0, total = 0;
      for (int level = 62; level >= 0; --level) {
        out.clear();
        w.Update(host::term::FrameFromDisplay(Faded(s, level)), out);
        worst = std::max(worst, out.size());
        total += out.size();
      }
      const char* name = mode == ColourMode::Palette16 ? "palette" : mode == ColourMode::Direct24 ? "24-bit" : "256";
      std::printf("%7zu  %-10s  %11zu  %15zu  %21zu\n", p, name, first, worst, total);
    }
  }
  return 0;
}

void Pictures() {
  shell::ResetSystem();
  console::HideCursor();
  for (std::size_t p = 0;; p = (p + 1) % assets::ScreenImages.size()) {
    console::FadeOut();
    console::ShowImage(assets::ScreenImages[p]);
    console::FadeIn();
    if (console::GetKey() == 27) break;
  }
}

std::string gKeyFile;

void Keys() {
  console::InitConsole();
  console::HideCursor();
  console::WriteText(pc::FromUtf8("Keys go to the file; Esc ends."));
  for (;;) {
    const std::uint8_t k = console::GetKey();
    std::string line = std::to_string(k);
    if (k == 0) line += " " + std::to_string(console::GetKey());
    line += "\n";
    if (FILE* f = std::fopen(gKeyFile.c_str(), "a")) {
      std::fputs(line.c_str(), f);
      std::fclose(f);
    }
    if (k == 27) return;
  }
}

void Idle() {
  shell::ResetSystem();
  console::HideCursor();
  console::ShowImage(assets::ScreenImages[assets::kMenuImage]);
  console::GetKey();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--bytes") return FadeBytes();
  host::term::TtyConfig config = host::term::TtyConfig::FromEnvironment();
  config.sound = false;
  host::term::TtyHost tty(config);
  std::string error;
  if (!tty.Start(error)) {
    std::fprintf(stderr, "term_driver: %s\n", error.c_str());
    return 2;
  }
  if (mode == "--keys") {
    if (argc < 3) {
      std::fprintf(stderr, "term_driver: --keys needs a file\n");
      return 2;
    }
    gKeyFile = argv[2];
  }
  const int code = tty.Run(mode == "--idle" ? Idle : mode == "--keys" ? Keys : Pictures);
  if (!gKeyFile.empty()) {
    // Which colour path the terminal was given, for the notes on terminals.
    const ColourMode m = tty.Colour();
    if (FILE* f = std::fopen((gKeyFile + ".path").c_str(), "w")) {
      std::fputs(m == ColourMode::Palette16   ? "palette\n"
                 : m == ColourMode::Direct24  ? "24-bit\n"
                 : m == ColourMode::Indexed256 ? "256\n"
                                               : "16 or 8\n",
                 f);
      std::fclose(f);
    }
  }
  std::fprintf(stderr, "term_driver: %llu bytes written, %llu wake-ups\n",
               static_cast<unsigned long long>(tty.BytesWritten()), static_cast<unsigned long long>(tty.Wakeups()));
  return code;
}
