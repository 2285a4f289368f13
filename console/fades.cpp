#include "console/fades.h"

#include "console/console.h"
#include "pc/pc.h"

namespace console {

std::array<DacColour, 64> FadePalette{};

namespace {
std::uint8_t Scale(std::uint8_t level, std::uint8_t component) {
  return static_cast<std::uint8_t>(static_cast<std::uint16_t>(level * component) / 63);
}

void Flash(bool up) {
  for (int i = 0; i < 64; ++i) {
    const auto v = static_cast<std::uint8_t>(up ? i : 63 - i);
    WriteDacEntry(0, v, v, v);
    WaitRetrace();
    WaitMs(1);
  }
}
}  // namespace

void ResetFades() { FadePalette = {}; }

DacColour ReadDacEntry(std::uint8_t index) {
  pc::Machine& m = pc::Pc();
  m.Out(0x3C7, index);
  const std::uint8_t r = m.In(0x3C9);
  const std::uint8_t g = m.In(0x3C9);
  const std::uint8_t b = m.In(0x3C9);
  return {r, g, b};
}

void WriteDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  pc::Machine& m = pc::Pc();
  m.Out(0x3C8, index);
  m.Out(0x3C9, red);
  m.Out(0x3C9, green);
  m.Out(0x3C9, blue);
}

void SetFadeLevel(std::uint8_t level) {
  for (std::uint8_t i = 0; i < 64; ++i) {
    const DacColour& c = FadePalette[i];
    WriteDacEntry(i, Scale(level, c.red), Scale(level, c.green), Scale(level, c.blue));
  }
}

void FadeOut() {
  for (std::uint8_t i = 0; i < 64; ++i) FadePalette[i] = ReadDacEntry(i);
  for (int level = 63; level >= 0; --level) {
    SetFadeLevel(static_cast<std::uint8_t>(level));
    WaitMs(kFadeStepMs);
  }
}

void FadeIn() {
  for (int level = 0; level <= 63; ++level) {
    SetFadeLevel(static_cast<std::uint8_t>(level));
    WaitMs(kFadeStepMs);
  }
}

void FlashToWhite() { Flash(true); }
void FlashToBlack() { Flash(false); }

}  // namespace console
