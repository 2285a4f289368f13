// The one routine that gives the terminal back as the user had it, and the
// signal handlers that make sure it runs whatever ends the program. All
// state is static so that a signal handler may use it.
#pragma once

#include <termios.h>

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
// terminal back through it: the normal end, the fatal signals, a suspend.
// What the program leaves on the normal screen (then) goes out before the
// termios come back, so nothing typed meanwhile is echoed into it; a signal
// in the middle of it still gives the termios back.
void Restore(std::string_view then = {});

// Fatal signals (INT, TERM, HUP, QUIT, SEGV, BUS, FPE, ILL, ABRT) restore and
// re-raise with the default action, the faults on an alternate stack.
// WINCH, CONT and TSTP set a flag and write a byte to wakeFd.
void InstallHandlers(int wakeFd);
void RemoveHandlers();

bool TakeResize();
bool TakeContinue();
bool TakeStop();

}  // namespace host::term::restore
