// The one routine that gives the terminal back as the user had it, and the
// signal handlers that make sure it runs whatever ends the program. All
// state is static so that a signal handler may use it.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string_view>

namespace host::term::restore {

// Arms the routine: the termios to put back on the input, the bytes to go
// to the output (which may be another descriptor: `< /dev/tty` gives a
// read-only one). Until Restore runs once, it is armed; after, it does
// nothing until armed again.
void Arm(int inFd, int outFd, const termios& saved);
bool Armed();

// The bytes the routine writes before the termios go back (every mode's
// leave bytes); the Linux console's font goes back with them. They follow
// CAN, which ends whatever sequence or string a cut write may have left
// open (ST would too, but draws complaints where nothing is open).
// May be changed at any time; at most kMaxSequence bytes.
inline constexpr std::size_t kMaxSequence = 2048;
inline constexpr std::string_view kEndAnySequence = "\x18";
void SetSequence(std::string_view bytes);

// Async-signal-safe and idempotent. Every ending of the program gives the
// terminal back through it: the normal end, a signal, a suspend. What the
// program leaves on the normal screen (then) goes out before the termios
// come back, so nothing typed meanwhile is echoed into it; a signal in the
// middle of it still gives the termios back. The bytes are written without
// blocking: a terminal that takes none for waitMs in all loses the rest (a
// terminal that has stopped reading must not hold up the end); the termios
// go back at once all the same.
inline constexpr int kWaitMs = 1000;
void Restore(std::string_view then = {}, int waitMs = kWaitMs);

// The faults (SEGV, BUS, FPE, ILL, ABRT) restore at once in their handler,
// on an alternate stack, and re-raise with the default action. Every other
// ending (INT, TERM, HUP, QUIT, ...) is an event, as WINCH, CONT and TSTP
// are: the handler notes it, writes a byte to wakeFd and makes the output
// non-blocking, so that a write held up by a stalled terminal returns; the
// host's loop then ends the program with EndBy. An ending ignored when the
// handlers are installed stays ignored.
void InstallHandlers(int wakeFd);
void RemoveHandlers();

bool TakeResize();
bool TakeContinue();
bool TakeStop();
// The ending signal that came, or 0. Stays until the process ends.
int Ending();
bool EndingCame();
// Removes what unfinished saves have named, gives the terminal back, puts
// the output's flags back and ends the process by sig with its default
// action.
[[noreturn]] void EndBy(int sig);

}  // namespace host::term::restore
