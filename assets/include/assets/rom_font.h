// The adapter's own character set, as its ROM holds it: the font the screen
// shows before the program loads its own and after a mode set. A library of
// its own, so the machine links nothing else of the built-in data.
#pragma once

#include <array>
#include <cstdint>

namespace assets {

extern const std::array<std::uint8_t, 4096> AdapterFont;

}  // namespace assets
