// The emulated PC the system runs on: colour text memory, the BIOS data area,
// the VGA, the keyboard buffer, the sound hardware, the BIOS and DOS services
// the system calls, and the break key. One object; the system reaches it
// through Pc(). Its parts live in one file each: ports.cpp (port routing and
// the retrace poll), video_bios.cpp, keyboard.cpp, system_services.cpp (the
// interval wait, the multiplex answers), dos.cpp and dos_files.cpp, and
// frames.cpp (the frame latch).
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pc/display.h"
#include "pc/dos_files.h"
#include "pc/host_link.h"
#include "pc/keys.h"
#include "pc/sound.h"
#include "pc/vga.h"

namespace pc {

// Registers of a software interrupt call. A far pointer argument (ES:BP,
// ES:DI) travels as a plain pointer: farPtr for what the call reads, buffer
// for memory it fills in for the caller.
struct Regs {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0;
  bool zf = false, cf = false;
  const void* farPtr = nullptr;
  void* buffer = nullptr;

  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
  std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
  std::uint8_t bl() const { return static_cast<std::uint8_t>(bx); }
  std::uint8_t ch() const { return static_cast<std::uint8_t>(cx >> 8); }
  std::uint8_t cl() const { return static_cast<std::uint8_t>(cx); }
  std::uint8_t dh() const { return static_cast<std::uint8_t>(dx >> 8); }
  std::uint8_t dl() const { return static_cast<std::uint8_t>(dx); }
  void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | v << 8); }
  void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
  void set_ch(std::uint8_t v) { cx = static_cast<std::uint16_t>((cx & 0x00FF) | v << 8); }
  void set_cl(std::uint8_t v) { cx = static_cast<std::uint16_t>((cx & 0xFF00) | v); }
  void set_dh(std::uint8_t v) { dx = static_cast<std::uint16_t>((dx & 0x00FF) | v << 8); }
  void set_dl(std::uint8_t v) { dx = static_cast<std::uint16_t>((dx & 0xFF00) | v); }
};

// Thrown to end the program with an exit code; the runner catches it.
struct ProgramExit {
  int code;
};

// BIOS data area offsets (segment 0040h).
namespace bda {
inline constexpr std::uint16_t kShiftState = 0x17;
inline constexpr std::uint16_t kVideoMode = 0x49;
inline constexpr std::uint16_t kColumns = 0x4A;
inline constexpr std::uint16_t kCursorPos = 0x50;   // page 0: column, row
inline constexpr std::uint16_t kCursorType = 0x60;  // end line, start line
inline constexpr std::uint16_t kBreakFlag = 0x71;
}  // namespace bda

// The Windows the multiplex interrupt reports as running; none unless a host
// or a test says otherwise.
struct WindowsAnswer {
  std::uint8_t major = 0, minor = 0;  // 0.0: not running
  std::uint8_t mode = 0;              // 1 real, 2 standard, 3 enhanced
};

inline constexpr std::uint8_t kShiftCapsLock = 0x40;
inline constexpr std::uint8_t kShiftNumLock = 0x20;

class Machine {
 public:
  static constexpr std::size_t kKeyBufferSize = 15;

  explicit Machine(HostLink& host);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // --- What the system uses -------------------------------------------
  std::uint8_t In(std::uint16_t port);
  void Out(std::uint16_t port, std::uint8_t value);
  void OutW(std::uint16_t port, std::uint16_t value);  // low byte to port, high byte to port+1
  void Int(std::uint8_t vector, Regs& r);

  // Memory the system addresses by segment: B800h (colour text), B000h
  // (monochrome text), 0040h (BIOS data area), C000h (the video BIOS ROM).
  std::uint8_t* Segment(std::uint16_t segment);
  std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset);

  // True once the break key was pressed; clears the flag.
  bool TakeBreak();
  [[noreturn]] void Exit(int code) { throw ProgramExit{code}; }
  void AtExit(std::function<void()> hook) { exitHooks_.push_back(std::move(hook)); }
  // Runs the hooks, last first. A hook that ends the program itself gives
  // the exit code; the hooks after it still run.
  int RunExitHooks(int code);

  // The description of the last DOS file operation that failed, in the
  // host's words ("cannot create XX-QUOR.APP: Permission denied").
  const std::string& FileFailure() const { return files_.LastFailure(); }

  // --- What the hosts use --------------------------------------------
  // A key from the host; the break key sets the break flag.
  void KeyPress(const KeyEvent& ev);
  bool KeyBufferFull() const { return keyBuffer_.size() >= kKeyBufferSize; }
  bool KeyBufferEmpty() const { return keyBuffer_.empty(); }
  void SetLocks(bool capsLock, bool numLock);

  // Called at the end of each retrace the host passes: latches what the
  // frame shows. Returns true when it differs from the previous latch.
  bool LatchFrame(std::uint64_t frame);
  const DisplayState& Latched() const { return latched_; }
  // The current state, as a frame latched now would show it.
  DisplayState CurrentDisplay(std::uint64_t frame) const;
  // The first frame from `frame` on whose latch could differ from the last
  // one without anything more from the system (a change already made, or a
  // blink phase that shows), or kForever.
  std::uint64_t NextFrameThatMayChange(std::uint64_t frame) const;

  Vga& Adapter() { return vga_; }
  Sound& Audio() { return sound_; }
  HostLink& Host() { return host_; }
  const TextMemory& ColourText() const { return colourText_; }
  std::uint64_t InputEvents() const { return inputEvents_; }

  // The folder DOS files are created in (the current directory unless the
  // host says otherwise), and the files themselves, for a test's faults.
  void SetFileRoot(std::filesystem::path root) { files_.SetRoot(std::move(root)); }
  DosFiles& Files() { return files_; }
  // What the program wrote to DOS standard error (handle 2), for the host
  // to show once its display is given back.
  const std::string& StandardError() const { return standardError_; }

  // What the BIOS and DOS answer about the machine: a VESA BIOS (the window
  // host has one; the others do not unless a test asks), and Windows.
  void SetVesaBios(bool present) { vesaBios_ = present; }
  void SetWindows(WindowsAnswer windows) { windows_ = windows; }
  // A processor clock the machine reports as it stands, in MHz, instead of
  // the one measured against the host's clock; 0 measures. Virtual time
  // cannot be measured against.
  void SetFixedClockMhz(std::uint16_t mhz) { fixedClockMhz_ = mhz; }
  std::uint16_t FixedClockMhz() const { return fixedClockMhz_; }

  // Cold start: mode 3, empty memory, cursor at the top left.
  void Reset();
  // What the DOS prompt leaves on screen when it starts the program.
  void ShowPrompt(std::string_view command);
  // The DOS prompt, as it stands before the command at start and alone once
  // the program has ended: at the cursor, on a line of its own.
  void WritePrompt();

 private:
  HostLink& host_;
  Vga vga_;
  Sound sound_;
  TextMemory colourText_{};
  TextMemory monoText_{};
  std::array<std::uint8_t, 256> bdaBytes_{};
  std::array<std::uint8_t, 0x8000> videoRom_{};  // C000h, with the VESA BIOS's strings
  bool vesaBios_ = false;
  WindowsAnswer windows_{};
  std::uint16_t fixedClockMhz_ = 0;
  std::deque<BiosKey> keyBuffer_;
  std::vector<std::function<void()>> exitHooks_;
  DosFiles files_;
  std::string standardError_;
  DisplayState latched_{};
  std::uint64_t latchedFrame_ = 0;
  std::uint64_t inputEvents_ = 0;
  bool breakPending_ = false;

  // Poll detection: a read that repeats the previous read's answer sleeps
  // until the answer can change, so polling loops never spin.
  enum class PollKind { None, RetraceStatus, KeyTest };
  PollKind lastPoll_ = PollKind::None;
  std::uint8_t lastStatus_ = 0;
  std::uint64_t observedUs_ = 0;
  int emptyKeyTests_ = 0;

  // The deadline of the latest interval wait, or kForever once the machine
  // has slept for anything else since (Wait counts on from it).
  std::uint64_t waitDeadlineUs_ = kForever;
  // Every sleep but the interval wait's: retrace polls and key waits.
  void SleepUntil(std::uint64_t deadlineUs, bool wakeOnInput);

  void Video(Regs& r);
  void Keyboard(Regs& r);
  void Wait(Regs& r);
  void Multiplex(Regs& r);
  void Dos(Regs& r);
  void DosWrite(Regs& r);
  void WriteVideoRom();
  void VesaControllerInfo(Regs& r);
  void SetMode(std::uint8_t mode);
  void SetCursorPos(std::uint8_t col, std::uint8_t row);
  void SetCursorType(std::uint8_t start, std::uint8_t end);
  void ScrollUp(std::uint8_t lines, std::uint8_t attr, std::uint8_t top, std::uint8_t left,
                std::uint8_t bottom, std::uint8_t right);
  void Teletype(std::uint8_t ch);
  std::uint8_t RetraceStatus();
};

// The one machine the system runs on.
Machine& Pc();
void BindMachine(Machine* m);

// Runs a program on a machine, as DOS starts one from its prompt: binds it,
// runs entry, catches the exit (also one from inside an exit hook), runs the
// exit hooks, abandons files left open, and returns the exit code. Any other
// exception passes on, after the hooks have run. What the
// program wrote to standard error is left in Machine::StandardError().
int RunProgram(Machine& m, const std::function<void()>& entry);

}  // namespace pc
