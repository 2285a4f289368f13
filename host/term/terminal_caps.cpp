/*
 * Looks up a terminal's abilities through the curses terminfo calls and copies them into a
 * TermCaps. setupterm must succeed before Str and Flag are used, as both read the entry it loaded;
 * that entry is freed at the end, so strings are kept as copies.
 */
#include "host/term/terminal_caps.h"

#include <curses.h>
#include <term.h>

#include <string_view>

namespace host::term {

namespace {

std::string Str(const char* cap) {
  const char* v = ::tigetstr(const_cast<char*>(cap));
  // tigetstr gives null for an absent capability and -1 for a name that is not a string
  // capability; both become empty.
  if (v == nullptr || v == reinterpret_cast<const char*>(-1)) return {};
  return v;
}

bool Flag(const char* cap) { return ::tigetflag(const_cast<char*>(cap)) > 0; }

}  // namespace

TermCaps ReadTermCaps(const char* term) {
  TermCaps caps;
  if (term == nullptr || *term == '\0') {
    caps.usable = false;
    caps.why = "TERM is not set, so the terminal's abilities are unknown";
    return caps;
  }
  const std::string_view name = term;
  caps.linuxConsole = name == "linux" || name.substr(0, 6) == "linux-";
  int err = 0;
  // The entry is read only: no output, and the fd is not consulted.
  if (::setupterm(const_cast<char*>(term), -1, &err) != OK) {
    if (name == "dumb") {
      caps.usable = false;
      caps.why = "the terminal (TERM=dumb) cannot place the cursor";
    }
    // Without an entry the defaults stand: 256 colours, and usable unless TERM is dumb.
    return caps;
  }
  caps.known = true;
  const bool cup = !Str("cup").empty(), clear = !Str("clear").empty();
  if (Flag("hc") || !cup || !clear) {
    caps.usable = false;
    caps.why = "the terminal (TERM=" + std::string(name) + ") cannot place the cursor or clear the screen";
  }
  const int colours = ::tigetnum(const_cast<char*>("colors"));
  caps.colours = colours > 0 ? colours : 0;
  caps.direct = Flag("RGB") || Flag("Tc") || colours >= (1 << 24);
  caps.smkx = Str("smkx");
  caps.rmkx = Str("rmkx");
  caps.acsc = Str("acsc");
  caps.smacs = Str("smacs");
  caps.rmacs = Str("rmacs");
  caps.enacs = Str("enacs");
  ::del_curterm(cur_term);
  return caps;
}

}  // namespace host::term
