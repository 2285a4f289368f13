// The program's built-in data, compiled in from the sources in assets/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "assets/pictures.h"
#include "assets/rom_font.h"

namespace assets {

using ScreenImage = std::array<std::uint8_t, 4000>;

// The ten pictures in the order of pictures.h (index kMenuImage is MenuImage).
extern const std::array<ScreenImage, kPictureCount> ScreenImages;

// The program's own font: 256 glyphs of 16 scan lines.
extern const std::array<std::uint8_t, 4096> ScreenFont;


struct Tune {
  const std::uint8_t* data;
  std::size_t size;
  std::string_view label;  // code page 437, in the menu's label layout
};

// Tunes 1-4 at indices 0-3.
extern const std::array<Tune, 4> Tunes;

}  // namespace assets
