#include "pc/pc.h"

namespace pc {

namespace {
Machine* gMachine = nullptr;
}  // namespace

Machine& Pc() { return *gMachine; }
void BindMachine(Machine* m) { gMachine = m; }

int RunProgram(Machine& m, const std::function<void()>& entry) {
  BindMachine(&m);
  m.ShowPrompt("vorlisk2");
  int code = 0;
  try {
    entry();
  } catch (const ProgramExit& e) {
    code = e.code;
  } catch (...) {
    // The run failed on the host's side: the program's own ending still
    // happens (a tune stops, an open file is dropped) before it is reported.
    m.RunExitHooks(code);
    m.Files().AbandonAll();
    throw;
  }
  code = m.RunExitHooks(code);
  m.Files().AbandonAll();
  return code;
}

Machine::Machine(HostLink& host) : host_(host) {
  sound_.SetClock([this] { return host_.NowUs(); });
  WriteVideoRom();
  Reset();
}

void Machine::Reset() {
  bdaBytes_.fill(0);
  keyBuffer_.clear();
  breakPending_ = false;
  lastPoll_ = PollKind::None;
  waitDeadlineUs_ = kForever;
  SetMode(3);
  latched_ = CurrentDisplay(0);
  latchedFrame_ = 0;
}

void Machine::ShowPrompt(std::string_view command) {
  WritePrompt();
  for (char c : command) Teletype(static_cast<std::uint8_t>(c));
  Teletype(13);
  Teletype(10);
}

void Machine::WritePrompt() {
  // After a program that left the cursor inside a line ("Runtime error 5"),
  // the prompt starts the next one.
  if (bdaBytes_[bda::kCursorPos] != 0) {
    Teletype(13);
    Teletype(10);
  }
  for (char c : std::string_view("C:\\QUORVANE>")) Teletype(static_cast<std::uint8_t>(c));
}

int Machine::RunExitHooks(int code) {
  auto hooks = std::move(exitHooks_);
  exitHooks_.clear();
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
    try {
      (*it)();
    } catch (const ProgramExit& e) {
      code = e.code;
    }
  }
  return code;
}

std::uint8_t* Machine::Segment(std::uint16_t segment) {
  switch (segment) {
    case 0xB800: return colourText_.data();
    case 0xB000: return monoText_.data();
    case 0xC000: return videoRom_.data();
    case 0x0040: return bdaBytes_.data();
    default: return nullptr;
  }
}

std::uint8_t Machine::PeekByte(std::uint16_t segment, std::uint16_t offset) {
  const std::uint8_t* p = Segment(segment);
  if (p == nullptr) return 0xFF;
  if (segment == 0x0040 && offset >= bdaBytes_.size()) return 0;
  return p[offset & 0x7FFF];
}

void Machine::Int(std::uint8_t vector, Regs& r) {
  if (vector != 0x16) lastPoll_ = PollKind::None;
  switch (vector) {
    case 0x10: Video(r); break;
    case 0x15: Wait(r); break;
    case 0x16: Keyboard(r); break;
    case 0x21: Dos(r); break;
    case 0x2F: Multiplex(r); break;
    default: break;
  }
}

}  // namespace pc
