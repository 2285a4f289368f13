// The emulated PC the system runs on: colour text memory, the BIOS data area,
// the VGA, the keyboard buffer, the sound hardware, the BIOS and DOS services
// the system calls, and the break key. One object; the system reaches it
// through Pc().
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "pc/host_link.h"
#include "pc/keys.h"
#include "pc/sound.h"
#include "pc/vga.h"

namespace pc {

// Registers of a software interrupt call. A far pointer argument (ES:BP,
// ES:DI) travels as a plain pointer.
struct Regs {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0;
  bool zf = false, cf = false;
  const void* farPtr = nullptr;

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

inline constexpr std::uint8_t kShiftCapsLock = 0x40;
inline constexpr std::uint8_t kShiftNumLock = 0x20;

// Timing of the 70 Hz text mode.
inline constexpr double kFrameUs = 1e6 / 70.0;
inline constexpr std::uint64_t kRetraceUs = 64;  // the vertical sync pulse
std::uint64_t RetraceStartUs(std::uint64_t frame);
// The first frame whose retrace starts at or after t.
std::uint64_t FrameAtOrAfter(std::uint64_t t);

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
  // (monochrome text), 0040h (BIOS data area).
  std::uint8_t* Segment(std::uint16_t segment);
  std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset);

  // True once the break key was pressed; clears the flag.
  bool TakeBreak();
  [[noreturn]] void Exit(int code) { throw ProgramExit{code}; }
  void AtExit(std::function<void()> hook) { exitHooks_.push_back(std::move(hook)); }
  void RunExitHooks();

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

  // Cold start: mode 3, empty memory, cursor at the top left.
  void Reset();
  // What the DOS prompt leaves on screen when it starts the program.
  void ShowPrompt(std::string_view command);

 private:
  HostLink& host_;
  Vga vga_;
  Sound sound_;
  TextMemory colourText_{};
  TextMemory monoText_{};
  std::array<std::uint8_t, 256> bdaBytes_{};
  std::deque<BiosKey> keyBuffer_;
  std::vector<std::function<void()>> exitHooks_;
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

  void Video(Regs& r);
  void Keyboard(Regs& r);
  void Dos(Regs& r);
  void SetMode(std::uint8_t mode);
  void SetCursorPos(std::uint8_t col, std::uint8_t row);
  void SetCursorType(std::uint8_t start, std::uint8_t end);
  void ScrollUp(std::uint8_t lines, std::uint8_t attr, std::uint8_t top, std::uint8_t left,
                std::uint8_t bottom, std::uint8_t right);
  void Teletype(std::uint8_t ch);
  std::uint8_t RetraceStatus();
  bool InRetraceAt(std::uint64_t t) const;
  std::uint64_t NextRetraceEdge(std::uint64_t t) const;
  bool BlinkMatters(const DisplayState& s) const;
  std::uint16_t Word(std::uint16_t off) const {
    return static_cast<std::uint16_t>(bdaBytes_[off] | bdaBytes_[off + 1] << 8);
  }
};

// The one machine the system runs on.
Machine& Pc();
void BindMachine(Machine* m);

// Runs a program on a machine: binds it, runs entry, catches the exit, runs
// the exit hooks, and returns the exit code.
int RunProgram(Machine& m, const std::function<void()>& entry);

}  // namespace pc
