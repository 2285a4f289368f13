// Runs the window host on a fixed screen for measuring it from outside:
// "wait" waits for a key with nothing on screen that moves, "cursor" the
// same with the blinking cursor shown, "animate" changes a row of cells
// every retrace, "flash" ramps colour 0 (the background of every cell) up to
// white and back as the title's flash does, a step each retrace, so every
// row of the picture changes every frame; "keys" prints the BIOS pair of
// every key until Esc. Any key ends it, and "animate N" or "flash N" also
// end after N seconds of frames. It says which way the window is drawn.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/sdl/sdl_host.h"
#include "pc/pc.h"

namespace {

bool KeyWaiting() {
  pc::Regs r;
  r.ax = 0x0100;
  pc::Pc().Int(0x16, r);
  return !r.zf;
}

void WaitRetrace() {
  pc::Machine& m = pc::Pc();
  while (m.In(0x3DA) & 8) {
  }
  while (!(m.In(0x3DA) & 8)) {
  }
}

void WaitMs(std::uint32_t ms) {
  pc::Regs r;
  r.ax = 0x8600;
  r.cx = static_cast<std::uint16_t>((ms * 1000) >> 16);
  r.dx = static_cast<std::uint16_t>((ms * 1000) & 0xFFFF);
  pc::Pc().Int(0x15, r);
}

void SetColour0(std::uint8_t v) {
  pc::Machine& m = pc::Pc();
  m.Out(0x3C8, 0);
  for (int i = 0; i < 3; ++i) m.Out(0x3C9, v);
}

}  // namespace

int main(int argc, char** argv) {
  const bool animate = argc > 1 && std::strcmp(argv[1], "animate") == 0;
  const bool flash = argc > 1 && std::strcmp(argv[1], "flash") == 0;
  const bool cursor = argc > 1 && std::strcmp(argv[1], "cursor") == 0;
  const bool keys = argc > 1 && std::strcmp(argv[1], "keys") == 0;
  const int frames = argc > 2 ? 70 * std::atoi(argv[2]) : -1;
  host::RunOptions options;
  options.verbose = true;
  options.entry = [animate, flash, cursor, keys, frames] {
    std::uint8_t* mem = pc::Pc().Segment(0xB800);
    for (int i = 0; i < 2000; ++i) {
      mem[2 * i] = static_cast<std::uint8_t>('A' + i % 26);
      mem[2 * i + 1] = static_cast<std::uint8_t>(1 + i % 15);
    }
    pc::Regs r;
    r.ax = 0x0100;
    r.cx = cursor ? 0x0607 : 0x2000;
    pc::Pc().Int(0x10, r);
    if (keys) {
      for (;;) {
        r.ax = 0x0000;
        pc::Pc().Int(0x16, r);
        const std::uint16_t key = r.ax;
        r.ax = 0x0200;
        pc::Pc().Int(0x16, r);
        std::printf("ch %3u scan %3u  shift state %02Xh\n", key & 0xFF, key >> 8, r.al());
        std::fflush(stdout);
        if ((key & 0xFF) == 27) return;
      }
    }
    if (flash) {
      for (int frame = 0; frame != frames && !KeyWaiting(); ++frame) {
        const int step = frame % 128;
        SetColour0(static_cast<std::uint8_t>(step < 64 ? step : 127 - step));
        WaitRetrace();
        WaitMs(1);
      }
      return;
    }
    if (!animate) {
      r.ax = 0x0000;
      pc::Pc().Int(0x16, r);
      return;
    }
    for (int frame = 0; frame != frames && !KeyWaiting(); ++frame) {
      for (int c = 0; c < 80; ++c) mem[2 * (12 * 80 + c)] = static_cast<std::uint8_t>(176 + (frame + c) % 3);
      WaitRetrace();
    }
  };
  return host::sdl::Run(options);
}
