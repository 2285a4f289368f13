// What every host shares: the clock, the local date, the pacing of frames by
// the retrace, and the end of a program run.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pc/ending_signals.h"
#include "pc/pc.h"

namespace host {

// Microseconds on a monotonic clock.
std::uint64_t MonotonicUs();
// When the process started, on that clock (taken as it starts up), for the
// hosts' start-up figures.
std::uint64_t ProcessStartUs();
// Today's date by the local clock.
pc::Date LocalDate();

// Which retraces a host has passed. A host latches the frame at a retrace's
// end; one that wakes late takes the latest retrace that has ended and
// passes the ones before it.
class RetracePacer {
 public:
  // The next frame whose retrace end is to be passed, and when it ends.
  std::uint64_t Next() const { return next_; }
  std::uint64_t NextEndUs() const { return pc::RetraceEndUs(next_); }
  // The latest frame whose retrace has ended by t and is not passed yet.
  std::optional<std::uint64_t> Latest(std::uint64_t t) const;
  // Passes every retrace up to and including frame's.
  void PassThrough(std::uint64_t frame) { next_ = frame + 1; }

 private:
  std::uint64_t next_ = 0;
};

// The endings every host's ending path takes (pc/ending_signals.h).
inline constexpr auto& kEndingSignals = pc::kEndingSignals;

// Signals the hosts take on the system thread (every ending, a resize, a
// stop and its continue, a child's end), held off on this thread while it
// lives: a thread started meanwhile (an audio thread, a helper of a host's)
// takes its mask, so each signal lands where its handler expects to run.
class HostSignalsHeld {
 public:
  HostSignalsHeld() = default;
  HostSignalsHeld(const HostSignalsHeld&) = delete;
  HostSignalsHeld& operator=(const HostSignalsHeld&) = delete;

 private:
  pc::EndingsHeld held_{SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGWINCH, SIGCHLD};
};

// Writes as much of data to fd as it takes, and says how much went.
// Async-signal-safe. A signal's interruption is tried again unless stop
// (when given) says to give up; a descriptor that takes nothing for now is
// waited for up to waitMs in all (-1: without end); any other failure ends
// it. stop is asked after each interruption, each short write and, while
// it waits, at least every 100 ms.
std::size_t WriteAll(int fd, const void* data, std::size_t size, int waitMs = -1, bool (*stop)() = nullptr);

// Puts the process's alternate signal stack on this thread when it has
// none, so that a handler still runs after the stack has overflowed; false
// when one was there already. PutBackSignalStack undoes a true.
bool UseSignalStack();
void PutBackSignalStack();

// Opens /dev/null on each of the standard descriptors that is closed, so
// that the first file or connection the process opens never becomes one of
// them (an X connection as standard error would get the program's report).
// The first thing a program does.
void OpenStandardDescriptors();

// Writes to the process's standard error; a reader that has gone loses the
// text and nothing else.
void WriteStandardError(std::string_view text);

// Writes text to standard output and flushes it: false (errno says why)
// when it does not all get there, as to a full disk.
bool WriteStandardOutput(std::string_view text);

// The user's data folder for the program: $XDG_DATA_HOME/vorlisk2, else
// $HOME/.local/share/vorlisk2; empty when neither is set.
std::filesystem::path UserDataFolder();

// Where a save that the chosen folder refused is kept, and what it would
// have written (by the name the program gave, in code page 437; nothing
// when that is not a file the program can give again). Set once by a
// program's main; until then nothing is kept.
using RefusedSave = std::function<std::optional<std::string>(std::string_view cp437Name)>;
void KeepRefusedSaves(std::filesystem::path folder, RefusedSave contents);
// Where no folder of the user's can take it (the page, whose folder is the
// one that refused): keep gets the name and the bytes, and gives the line
// for standard error.
using KeepElsewhere = std::function<std::string(std::string_view cp437Name, const std::string& bytes)>;
void KeepRefusedSavesBy(KeepElsewhere keep, RefusedSave contents);

// Runs the program on a host's machine and owns its ending, whatever the
// way: the exit code the program gave (also from inside an exit hook), or 70
// with the reason on standard error when the run failed. giveBack runs first
// (the terminal or window given back; told whether the run failed); then
// what the program wrote to its standard error is shown, and after a failed
// file the reason in the host's words. Before all that, a file the folder
// refused is written whole into the folder KeepRefusedSaves gave, under its
// own name or, where a kept file has that, a free one (NAME-2.APP, ...), and
// standard error says where it is. While the program runs, the endings
// the host leaves at their default (a fatal signal) first remove what an
// unfinished save has made.
int RunOnHost(pc::Machine& machine, const std::function<void()>& entry,
              const std::function<void(bool runFailed)>& giveBack);

}  // namespace host
