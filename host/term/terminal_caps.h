// What a terminal can do, from its terminfo entry (TERM): whether it can
// show a full screen at all, its colours, the keypad transmit sequences and
// the alternate character set, and whether it is the Linux console.
#pragma once

#include <string>

namespace host::term {

struct TermCaps {
  bool usable = true;
  std::string why;          // why not, when not usable: one line
  bool known = false;       // TERM has a terminfo entry
  int colours = 256;        // its colors, or 256 when unknown
  bool direct = false;      // 24-bit colour (RGB or Tc, or 2^24 colours)
  std::string smkx, rmkx;   // keypad transmit on, off
  std::string acsc, smacs, rmacs;
  std::string enacs;        // makes the alternate set reachable (screen, tmux)
  bool linuxConsole = false;  // the Linux console's escapes (its palette)
};

// Reads the entry of term (nullptr: TERM is unset). A TERM without an entry
// is taken to be xterm-like, with nothing more known.
TermCaps ReadTermCaps(const char* term);

}  // namespace host::term
