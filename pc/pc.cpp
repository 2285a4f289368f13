#include "pc/pc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "assets/assets.h"

namespace pc {

namespace {
Machine* gMachine = nullptr;
constexpr std::uint64_t kFrameNumerator = 1'000'000;  // frame k starts at k * 1e6 / 70 us
constexpr std::uint64_t kFrameDenominator = 70;
}  // namespace

Machine& Pc() { return *gMachine; }
void BindMachine(Machine* m) { gMachine = m; }

std::uint64_t RetraceStartUs(std::uint64_t frame) { return frame * kFrameNumerator / kFrameDenominator; }

std::uint64_t FrameAtOrAfter(std::uint64_t t) {
  std::uint64_t k = t * kFrameDenominator / kFrameNumerator;
  while (RetraceStartUs(k) < t) ++k;
  return k;
}

int RunProgram(Machine& m, const std::function<void()>& entry) {
  BindMachine(&m);
  m.ShowPrompt("vorlisk2");
  int code = 0;
  try {
    entry();
  } catch (const ProgramExit& e) {
    code = e.code;
  }
  m.RunExitHooks();
  return code;
}

Machine::Machine(HostLink& host) : host_(host) {
  sound_.SetClock([this] { return host_.NowUs(); });
  Reset();
}

void Machine::Reset() {
  bdaBytes_.fill(0);
  keyBuffer_.clear();
  breakPending_ = false;
  lastPoll_ = PollKind::None;
  SetMode(3);
  latched_ = CurrentDisplay(0);
  latchedFrame_ = 0;
}

void Machine::ShowPrompt(std::string_view command) {
  for (char c : std::string_view("C:\\QUORVANE>")) Teletype(static_cast<std::uint8_t>(c));
  for (char c : command) Teletype(static_cast<std::uint8_t>(c));
  Teletype(13);
  Teletype(10);
}

void Machine::RunExitHooks() {
  auto hooks = std::move(exitHooks_);
  exitHooks_.clear();
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) (*it)();
}

// ---------------------------------------------------------------- ports

std::uint8_t Machine::In(std::uint16_t port) {
  if (port == 0x3DA) return RetraceStatus();
  lastPoll_ = PollKind::None;
  if (port >= 0x3C0 && port <= 0x3DF) return vga_.In(port, InRetraceAt(host_.NowUs()));
  if (port == 0x42 || port == 0x43 || port == 0x61 || port == 0x388 || port == 0x389 ||
      (port >= 0x200 && port <= 0x2FF))
    return sound_.In(port);
  return 0xFF;
}

void Machine::Out(std::uint16_t port, std::uint8_t value) {
  lastPoll_ = PollKind::None;
  if (port >= 0x3C0 && port <= 0x3DF) {
    vga_.Out(port, value);
  } else if (port == 0x42 || port == 0x43 || port == 0x61 || port == 0x388 || port == 0x389 ||
             (port >= 0x200 && port <= 0x2FF)) {
    const bool before = sound_.SpeakerOn();
    sound_.Out(port, value);
    if (sound_.SpeakerOn() != before) host_.SpeakerChanged(sound_.SpeakerOn(), sound_.SpeakerHz());
  }
}

void Machine::OutW(std::uint16_t port, std::uint16_t value) {
  Out(port, static_cast<std::uint8_t>(value & 0xFF));
  Out(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

bool Machine::InRetraceAt(std::uint64_t t) const {
  const std::uint64_t k = t * kFrameDenominator / kFrameNumerator;
  // k is the frame whose retrace started last (or k+1 by rounding).
  for (std::uint64_t f : {k, k + 1}) {
    const std::uint64_t s = RetraceStartUs(f);
    if (t >= s && t < s + kRetraceUs) return true;
  }
  return false;
}

std::uint64_t Machine::NextRetraceEdge(std::uint64_t t) const {
  const std::uint64_t k = FrameAtOrAfter(t > kRetraceUs ? t - kRetraceUs : 0);
  for (std::uint64_t f = k;; ++f) {
    const std::uint64_t s = RetraceStartUs(f);
    if (s > t) return s;
    if (s + kRetraceUs > t) return s + kRetraceUs;
  }
}

std::uint8_t Machine::RetraceStatus() {
  std::uint64_t t = std::max(observedUs_, host_.NowUs());
  std::uint8_t v = vga_.In(0x3DA, InRetraceAt(t));
  if (lastPoll_ == PollKind::RetraceStatus && v == lastStatus_) {
    // Polled again with nothing new: sleep to the next edge of the signal.
    t = NextRetraceEdge(t);
    host_.WaitUntil(t, false);
    v = vga_.In(0x3DA, InRetraceAt(t));
  }
  observedUs_ = t;
  lastPoll_ = PollKind::RetraceStatus;
  lastStatus_ = v;
  return v;
}

// ---------------------------------------------------------------- memory

std::uint8_t* Machine::Segment(std::uint16_t segment) {
  switch (segment) {
    case 0xB800: return colourText_.data();
    case 0xB000: return monoText_.data();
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

// ---------------------------------------------------------------- interrupts

void Machine::Int(std::uint8_t vector, Regs& r) {
  if (vector != 0x16) lastPoll_ = PollKind::None;
  switch (vector) {
    case 0x10: Video(r); break;
    case 0x16: Keyboard(r); break;
    case 0x15:
      if (r.ah() == 0x86) {
        const std::uint64_t us = static_cast<std::uint64_t>(r.cx) << 16 | r.dx;
        host_.WaitUntil(host_.NowUs() + us, false);
        r.cf = false;
      } else {
        r.cf = true;
        r.set_ah(0x86);
      }
      break;
    case 0x21: Dos(r); break;
    case 0x2F:
      // Multiplex: no Windows on this machine. 4680h and 160Ah leave AX as
      // it was (not 0); 1600h answers AL = 0.
      if (r.ax == 0x1600) r.set_al(0);
      break;
    default: break;
  }
}

void Machine::Video(Regs& r) {
  switch (r.ah()) {
    case 0x00: SetMode(r.al() & 0x7F); break;
    case 0x01: SetCursorType(r.ch(), r.cl()); break;
    case 0x02: SetCursorPos(r.dl(), r.dh()); break;
    case 0x03:
      r.set_dl(bdaBytes_[bda::kCursorPos]);
      r.set_dh(bdaBytes_[bda::kCursorPos + 1]);
      r.set_cl(bdaBytes_[bda::kCursorType]);
      r.set_ch(bdaBytes_[bda::kCursorType + 1]);
      break;
    case 0x06:
      ScrollUp(r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
      break;
    case 0x08: {
      const int cell = bdaBytes_[bda::kCursorPos + 1] * kCols + bdaBytes_[bda::kCursorPos];
      r.set_al(colourText_[2 * cell]);
      r.set_ah(colourText_[2 * cell + 1]);
      break;
    }
    case 0x0E: Teletype(r.al()); break;
    case 0x0F:
      r.set_al(bdaBytes_[bda::kVideoMode]);
      r.set_ah(bdaBytes_[bda::kColumns]);
      r.bx = static_cast<std::uint16_t>(r.bx & 0x00FF);
      break;
    case 0x11:
      if ((r.al() == 0x00 || r.al() == 0x10) && r.farPtr != nullptr) {
        // Load user font: BH bytes a glyph, CX glyphs from DX on.
        const int height = std::min<int>(r.bh(), 16);
        const auto* src = static_cast<const std::uint8_t*>(r.farPtr);
        for (int i = 0; i < r.cx; ++i) {
          std::uint8_t glyph[16] = {};
          std::memcpy(glyph, src + i * r.bh(), static_cast<std::size_t>(height));
          vga_.LoadGlyphs(glyph, (r.dx + i) & 0xFF, 1);
        }
      }
      break;
    default:
      break;  // 4F00h and others: this adapter has no VESA BIOS; AX stays
  }
}

void Machine::SetMode(std::uint8_t mode) {
  (void)mode;  // every mode this machine knows is 80x25 colour text
  vga_.SetMode3(assets::AdapterFont);
  for (std::size_t i = 0; i < colourText_.size(); i += 2) {
    colourText_[i] = 0x20;
    colourText_[i + 1] = 0x07;
  }
  bdaBytes_[bda::kVideoMode] = 3;
  bdaBytes_[bda::kColumns] = kCols;
  bdaBytes_[bda::kColumns + 1] = 0;
  SetCursorType(0x06, 0x07);
  SetCursorPos(0, 0);
}

void Machine::SetCursorPos(std::uint8_t col, std::uint8_t row) {
  bdaBytes_[bda::kCursorPos] = col;
  bdaBytes_[bda::kCursorPos + 1] = row;
  const auto loc = static_cast<std::uint16_t>(row * kCols + col);
  vga_.Crtc().cursorHigh = static_cast<std::uint8_t>(loc >> 8);
  vga_.Crtc().cursorLow = static_cast<std::uint8_t>(loc & 0xFF);
}

void Machine::SetCursorType(std::uint8_t start, std::uint8_t end) {
  bdaBytes_[bda::kCursorType] = end;
  bdaBytes_[bda::kCursorType + 1] = start;
  // The BIOS gives shapes on an 8-line scale and stretches them over the
  // 16-line cell; bit 5 of the start line hides the cursor.
  auto stretch = [](int line, int extra) { return static_cast<std::uint8_t>(std::min(15, 2 * line + extra)); };
  vga_.Crtc().cursorStart = static_cast<std::uint8_t>(stretch(start & 0x1F, 1) | (start & 0x60));
  vga_.Crtc().cursorEnd = stretch(end & 0x1F, 0);
}

void Machine::ScrollUp(std::uint8_t lines, std::uint8_t attr, std::uint8_t top, std::uint8_t left,
                       std::uint8_t bottom, std::uint8_t right) {
  bottom = std::min<std::uint8_t>(bottom, kRows - 1);
  right = std::min<std::uint8_t>(right, kCols - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  const int n = (lines == 0 || lines > height) ? height : lines;
  auto cell = [&](int row, int col) { return colourText_.data() + 2 * (row * kCols + col); };
  const auto width = static_cast<std::size_t>(right - left + 1);
  for (int row = top; row <= bottom; ++row) {
    if (row + n <= bottom) {
      std::memmove(cell(row, left), cell(row + n, left), 2 * width);
    } else {
      std::uint8_t* p = cell(row, left);
      for (std::size_t c = 0; c < width; ++c) {
        p[2 * c] = 0x20;
        p[2 * c + 1] = attr;
      }
    }
  }
}

void Machine::Teletype(std::uint8_t ch) {
  std::uint8_t col = bdaBytes_[bda::kCursorPos];
  std::uint8_t row = bdaBytes_[bda::kCursorPos + 1];
  auto lineFeed = [&]() {
    if (row < kRows - 1) {
      ++row;
    } else {
      ScrollUp(1, colourText_[2 * (row * kCols + col) + 1], 0, 0, kRows - 1, kCols - 1);
    }
  };
  switch (ch) {
    case 7: host_.Bell(); return;
    case 8: if (col > 0) --col; break;
    case 10: lineFeed(); break;
    case 13: col = 0; break;
    default:
      colourText_[2 * (row * kCols + col)] = ch;
      if (++col == kCols) {
        col = 0;
        lineFeed();
      }
  }
  SetCursorPos(col, row);
}

void Machine::Keyboard(Regs& r) {
  switch (r.ah()) {
    case 0x00:
    case 0x10:
      lastPoll_ = PollKind::None;
      while (keyBuffer_.empty()) host_.WaitUntil(kForever, true);
      r.set_al(keyBuffer_.front().ch);
      r.set_ah(keyBuffer_.front().scan);
      keyBuffer_.pop_front();
      break;
    case 0x01:
    case 0x11:
      host_.WaitUntil(0, true);  // take what the host has
      if (lastPoll_ != PollKind::KeyTest) emptyKeyTests_ = 0;
      if (keyBuffer_.empty() && ++emptyKeyTests_ > 2) {
        // A loop asking again and again: nothing can change until input.
        const std::uint64_t seen = inputEvents_;
        while (inputEvents_ == seen) host_.WaitUntil(kForever, true);
      }
      lastPoll_ = PollKind::KeyTest;
      r.zf = keyBuffer_.empty();
      if (!r.zf) {
        r.set_al(keyBuffer_.front().ch);
        r.set_ah(keyBuffer_.front().scan);
      }
      break;
    case 0x02:
    case 0x12:
      r.set_al(bdaBytes_[bda::kShiftState]);
      break;
    default:
      break;
  }
}

void Machine::Dos(Regs& r) {
  switch (r.ah()) {
    case 0x2A: {
      const Date d = host_.LocalDate();
      r.cx = static_cast<std::uint16_t>(d.year);
      r.set_dh(static_cast<std::uint8_t>(d.month));
      r.set_dl(static_cast<std::uint8_t>(d.day));
      r.set_al(static_cast<std::uint8_t>(d.weekday));
      break;
    }
    default:
      r.cf = true;
      r.ax = 1;  // invalid function
  }
}

// ---------------------------------------------------------------- input

void Machine::KeyPress(const KeyEvent& ev) {
  ++inputEvents_;
  if (IsBreakKey(ev)) {
    breakPending_ = true;
    bdaBytes_[bda::kBreakFlag] |= 0x80;
    if (!KeyBufferFull()) keyBuffer_.push_back(BiosKey{0, 0});
    return;
  }
  if (const auto k = TranslateKey(ev); k && !KeyBufferFull()) keyBuffer_.push_back(*k);
}

void Machine::SetLocks(bool capsLock, bool numLock) {
  std::uint8_t s = bdaBytes_[bda::kShiftState] & static_cast<std::uint8_t>(~(kShiftCapsLock | kShiftNumLock));
  if (capsLock) s |= kShiftCapsLock;
  if (numLock) s |= kShiftNumLock;
  if (s != bdaBytes_[bda::kShiftState]) {
    bdaBytes_[bda::kShiftState] = s;
    ++inputEvents_;
  }
}

bool Machine::TakeBreak() {
  if (!breakPending_) return false;
  breakPending_ = false;
  bdaBytes_[bda::kBreakFlag] &= 0x7F;
  return true;
}

// ---------------------------------------------------------------- frames

DisplayState Machine::CurrentDisplay(std::uint64_t frame) const {
  DisplayState s;
  s.mem = colourText_;
  s.font = vga_.CurrentFont();
  s.dac = vga_.Dac();
  s.attrPalette = vga_.AttrPalette();
  s.crtc = vga_.Crtc();
  s.clockingMode = vga_.ClockingMode();
  s.cursorOn = ((frame / 8) & 1) == 0;
  s.blinkOn = ((frame / 16) & 1) == 0;
  return s;
}

bool Machine::LatchFrame(std::uint64_t frame) {
  const bool sameContent = latched_.mem == colourText_ && latched_.font == vga_.CurrentFont() &&
                           latched_.dac == vga_.Dac() && latched_.crtc == vga_.Crtc() &&
                           latched_.clockingMode == vga_.ClockingMode() &&
                           latched_.attrPalette == vga_.AttrPalette();
  const bool cursorOn = ((frame / 8) & 1) == 0;
  const bool blinkOn = ((frame / 16) & 1) == 0;
  const bool samePhase = latched_.cursorOn == cursorOn && latched_.blinkOn == blinkOn;
  latchedFrame_ = frame;
  if (sameContent && (samePhase || !BlinkMatters(latched_))) {
    latched_.cursorOn = cursorOn;
    latched_.blinkOn = blinkOn;
    return false;
  }
  latched_ = CurrentDisplay(frame);
  return true;
}

bool Machine::BlinkMatters(const DisplayState& s) const {
  if (s.ScreenBlanked()) return false;
  const bool cursorShown = (s.crtc.cursorStart & 0x20) == 0 && (s.crtc.cursorStart & 0x1F) <= (s.crtc.cursorEnd & 0x1F);
  if (cursorShown) return true;
  int lastCell = -1;
  for (int y = 0; y < kFrameHeight; ++y) {
    const int first = SourceOfScanLine(s.crtc, y).firstCell;
    if (first == lastCell) continue;
    lastCell = first;
    for (int c = 0; c < kCols; ++c)
      if (s.mem[2 * ((first + c) & 0x3FFF) + 1] & 0x80) return true;
  }
  return false;
}

std::uint64_t Machine::NextFrameThatMayChange(std::uint64_t frame) const {
  const bool sameContent = latched_.mem == colourText_ && latched_.font == vga_.CurrentFont() &&
                           latched_.dac == vga_.Dac() && latched_.crtc == vga_.Crtc() &&
                           latched_.clockingMode == vga_.ClockingMode() &&
                           latched_.attrPalette == vga_.AttrPalette();
  if (!sameContent) return frame;
  if (!BlinkMatters(latched_)) return kForever;
  // Both blinks change phase on multiples of 8 frames.
  std::uint64_t f = (frame + 7) / 8 * 8;
  if (f <= latchedFrame_) f = (latchedFrame_ / 8 + 1) * 8;
  return f;
}

}  // namespace pc
