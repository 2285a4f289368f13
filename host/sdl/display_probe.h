// Whether an X display answers, asked before SDL is: SDL's own connect waits
// for the server's first reply for as long as it takes, deaf to INT and TERM
// (its handlers turn them into events that nobody reads yet). The probe
// connects as SDL then does (the display name's syntax, the authority) on a
// thread of its own and waits only so long.
#pragma once

#include <chrono>
#include <string>

struct xcb_connection_t;

namespace host::sdl {

enum class DisplayAnswer {
  Answers,   // the server has answered: a window can be tried
  NoServer,  // nothing to connect to, or it refused
  Silent,    // it took the connection and has said nothing within the wait
};

class DisplayProbe {
 public:
  DisplayProbe() = default;
  // Closes the probe's connection. Held until SDL has its own: an X server
  // whose last client leaves resets itself, and that reset would race SDL's
  // connect.
  ~DisplayProbe();
  DisplayProbe(const DisplayProbe&) = delete;
  DisplayProbe& operator=(const DisplayProbe&) = delete;

  DisplayAnswer Probe(const std::string& display, std::chrono::milliseconds wait);

 private:
  xcb_connection_t* connection_ = nullptr;
};

// How long a display has to answer: 10 s, or VORLISK_DISPLAY_WAIT_MS.
std::chrono::milliseconds DisplayWait();

}  // namespace host::sdl
