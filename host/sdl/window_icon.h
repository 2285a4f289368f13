// The window's icon, the desktop icon's picture at 64 pixels: 0xAARRGGBB
// pixels in the machine's byte order, row by row.
#pragma once

namespace host::sdl {

inline constexpr int kWindowIconSize = 64;
extern const unsigned char kWindowIconArgb[kWindowIconSize * kWindowIconSize * 4];

}  // namespace host::sdl
