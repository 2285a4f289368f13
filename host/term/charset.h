// How the code page 437 characters of the screen reach a terminal whose
// locale is not UTF-8: line and block characters through the terminal's
// alternate character set (its terminfo acsc), the rest as the locale's own
// character where it has one, else as the nearest ASCII character. Also the
// other way: typed bytes of that set to code page 437.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/term/key_decoder.h"

namespace host::term {

struct Charset {
  // The bytes that show each code page 437 byte; acs marks those drawn in
  // the alternate set (between smacs and rmacs).
  std::array<std::string, 256> text{};
  std::array<bool, 256> acs{};
  std::string smacs, rmacs;
  std::string enacs;  // sent once before the first smacs
  // No single character shows a full block: draw it as a blank in the
  // block's colour.
  bool blockAsBlank = false;
  // Typed bytes 0x80-0xFF.
  KeyDecoder::SingleByteTable input{};
};

// Whether a character set name (nl_langinfo's CODESET) is UTF-8.
bool IsUtf8(std::string_view codeset);

// The mapping for a locale whose character set is codeset, on a terminal
// with the given terminfo acsc, smacs and rmacs (empty when it has none).
Charset MakeCharset(std::string_view codeset, std::string_view acsc, std::string_view smacs, std::string_view rmacs);

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG), without
// changing the process's own locale.
std::string LocaleCodeset();

}  // namespace host::term
