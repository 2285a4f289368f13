// The terminal key decoder from arbitrary bytes, fed in pieces at points of
// time as a terminal's reads bring them; judged on what must hold whatever
// the bytes: shared by the libFuzzer target and the corpus replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

// The first byte sets the decoder up: bit 0 the kitty keyboard protocol,
// bit 1 a single-byte character set (Latin-1) instead of UTF-8. Then
// pieces, each a byte c and (c mod 64) + 1 bytes: the pause before the
// piece is by c div 64 none, 1 ms, 20 ms or 50 ms (past the Esc timeout).
//
// What must hold: the decoder never holds back more than one sequence's
// worth of bytes; it asks to be woken whenever it holds some, no later than
// the Esc timeout from the latest piece, and that wake leaves nothing held;
// no answer carries a negative number or a palette index past 255;
// and fed all at one instant, the bytes decode the same however they are cut
// into pieces. Returns what broke, or empty.
std::string CheckKeyDecoder(const std::uint8_t* data, std::size_t size);

}  // namespace fuzzing
