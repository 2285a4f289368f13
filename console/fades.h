// Palette fades and flashes: every change of screen hides behind the colour
// table going to black and back, so the pictures themselves stay untouched.
#pragma once

#include <array>
#include <cstdint>

namespace console {

struct DacColour {
  std::uint8_t red, green, blue;
  bool operator==(const DacColour&) const = default;
};

// FadeOut and FadeIn step through the 64 levels this far apart.
inline constexpr std::uint32_t kFadeStepMs = 4;
inline constexpr std::uint32_t kFadeMs = 64 * kFadeStepMs;

// The colour table as the latest FadeOut found it.
extern std::array<DacColour, 64> FadePalette;

// FadePalette as at program start (all black).
void ResetFades();

DacColour ReadDacEntry(std::uint8_t index);
void WriteDacEntry(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
void SetFadeLevel(std::uint8_t level);
void FadeOut();
void FadeIn();
void FlashToWhite();
void FlashToBlack();

}  // namespace console
