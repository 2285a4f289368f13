// The Linux virtual console's font and palette: the user's are saved, the
// program's font loaded (with the map from Unicode to its code page 437
// glyphs), and everything put back at the end. Where the console refuses
// (not a VT, no permission) nothing is changed and Save says so.
#pragma once

#include <array>
#include <cstdint>

namespace host::term::console_font {

// Saves the font and Unicode map of the VT on fd. False when fd is not a VT
// or the console refuses; then Load and Restore do nothing.
bool Save(int fd);
bool Saved();

// Loads an 8x16 code page 437 font (256 glyphs of 16 bytes) into the VT.
bool Load(const std::array<std::uint8_t, 4096>& font);

// Puts the saved font and map back. Async-signal-safe (ioctls on buffers
// filled by Save) and idempotent.
void Restore();

}  // namespace host::term::console_font
