// A fresh emulated PC on virtual time, bound as the system's machine, with
// helpers to read the screen.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "console/console.h"
#include "form/question_table.h"
#include "host/headless/headless.h"
#include "pc/pc.h"

namespace testing_support {

class MachineTest : public ::testing::Test {
 protected:
  MachineTest() : MachineTest(host::HeadlessHost::Options{}) {}
  explicit MachineTest(host::HeadlessHost::Options options) : host(options) {
    pc::BindMachine(&host.Machine());
    console::InitConsole();
    form::ResetForm();
  }

  pc::Machine& M() { return host.Machine(); }
  std::uint8_t* Mem() { return M().Segment(0xB800); }

  // Characters of row (1-based) of the text memory, columns from..to.
  std::string Row(int row, int from = 1, int to = 80) {
    std::string s;
    for (int c = from; c <= to; ++c) s += static_cast<char>(Mem()[2 * (80 * (row - 1) + c - 1)]);
    return s;
  }
  std::uint8_t Char(int col, int row) { return Mem()[2 * (80 * (row - 1) + col - 1)]; }
  std::uint8_t Attr(int col, int row) { return Mem()[2 * (80 * (row - 1) + col - 1) + 1]; }

  // Loads count glyphs from code 0 on through the video BIOS (AX = 1100h).
  void LoadFontThroughBios(const std::array<std::uint8_t, 4096>& glyphs, std::uint16_t count) {
    pc::Regs r;
    r.ax = 0x1100;
    r.bx = 0x1000;  // 16 bytes a glyph, block 0
    r.cx = count;
    r.farPtr = glyphs.data();
    M().Int(0x10, r);
  }

  // The frame the display would show now.
  pc::FrameBuffer Frame() { return host.RenderNow(); }
  static pc::Pixel At(const pc::FrameBuffer& f, int x, int y) { return f[static_cast<std::size_t>(y * 720 + x)]; }

  host::HeadlessHost host;
};

}  // namespace testing_support
