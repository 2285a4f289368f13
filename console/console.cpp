/*
 * Drives the text screen, keyboard, waits and speaker of the bound machine through BIOS calls,
 * ports and text memory. Text written at the cursor passes through Put, which asks the BIOS for
 * the position, stores the cell itself and moves the cursor on. The PokeText pair bypasses the
 * cursor and TextAttr. A pressed break key takes effect in the cursor writers and in GetKey, and
 * InitConsole must follow the binding of a machine.
 */
#include "console/console.h"

#include "pc/pc.h"

namespace console {

std::uint8_t TextAttr = 0x07;
std::uint8_t StartupAttr = 0x07;

namespace {

// The second byte of an extended key, between the two reads.
std::uint8_t pendingScan = 0;
// Set after GetKey has returned 0; the next GetKey then returns pendingScan without asking the
// BIOS.
bool scanPending = false;

pc::Regs Call(std::uint8_t vector, pc::Regs r) {
  pc::Pc().Int(vector, r);
  return r;
}

pc::Regs Video(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0, std::uint16_t dx = 0) {
  pc::Regs r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.dx = dx;
  return Call(0x10, r);
}

std::uint16_t Word(std::uint8_t hi, std::uint8_t lo) { return static_cast<std::uint16_t>(hi << 8 | lo); }

void SetCursor(int column, int row) {
  // The BIOS counts from 0 with the row in DH and the column in DL: column 1, row 25 becomes
  // 0x1800.
  Video(0x0200, 0, 0, Word(static_cast<std::uint8_t>(row - 1), static_cast<std::uint8_t>(column - 1)));
}

// Scrolls rows top..25 up by one, the new bottom row blank in TextAttr.
void ScrollFrom(int top) {
  Video(0x0601, Word(TextAttr, 0), Word(static_cast<std::uint8_t>(top - 1), 0), Word(kScreenRows - 1, kScreenCols - 1));
}

// One character through the rules of writing at the cursor.
void Put(std::uint8_t ch) {
  // The position is read afresh for each character, so cursor moves made outside Put are
  // respected.
  int col = CursorColumn();
  int row = CursorRow();
  switch (ch) {
    case 7:
      Video(0x0E07);
      return;
    case 8:
      // Backspace moves without erasing and stops at column 1.
      if (col > 1) --col;
      break;
    case 13:
      col = 1;
      break;
    case 10:
      // A line feed keeps the column, which is why LineEnd sends a carriage return too.
      if (row == kScreenRows) ScrollFrom(1);
      else ++row;
      break;
    default: {
      std::uint8_t* cell = TextScreen() + 2 * (kScreenCols * (row - 1) + (col - 1));
      cell[0] = ch;
      cell[1] = TextAttr;
      // Wrapping happens right after column 80 is filled, so a character written at column 80 of
      // row 25 scrolls the screen. PokeText can fill that cell without scrolling.
      if (++col > kScreenCols) {
        col = 1;
        if (row == kScreenRows) ScrollFrom(1);
        else ++row;
      }
    }
  }
  SetCursor(col, row);
}

// The break key ends the program at the next key read or text output.
void CheckBreak() {
  if (!pc::Pc().TakeBreak()) return;
  // Put is called directly because WriteText would come back into this check.
  Put('^');
  Put('C');
  Put(13);
  Put(10);
  pc::Pc().Exit(255);
}

// The system's text-to-number rule: leading blanks, an optional sign, then
// decimal digits or '$' and hex digits, nothing behind.
bool ToNumber(std::string_view s, long& value) {
  // " 7" gives 7, "$F" gives 15 and "-1" gives -1. An empty text, a lone sign or a lone '$' fails
  // and leaves value untouched.
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const bool hex = i < s.size() && s[i] == '$';
  if (hex) ++i;
  if (i == s.size()) return false;
  long v = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // No overflow check is made; WritePiped passes at most two characters.
    v = v * (hex ? 16 : 10) + d;
  }
  value = negative ? -v : v;
  return true;
}

void PokeCells(std::uint8_t* memory, long first, Text text, std::uint8_t attribute) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Cells before the start are skipped one by one, so a text that begins too early still shows
    // its tail.
    const long cell = first + static_cast<long>(i);
    // Text memory ends at cell 16383; nothing is written outside it.
    if (cell < 0) continue;
    if (cell >= kTextScreenCells) break;
    memory[2 * cell] = static_cast<std::uint8_t>(text[i]);
    memory[2 * cell + 1] = attribute;
  }
}

}  // namespace

std::uint8_t* TextScreen() { return pc::Pc().Segment(0xB800); }

void InitConsole() {
  const std::uint8_t mode = pc::Pc().PeekByte(0x40, pc::bda::kVideoMode);
  // Modes 0 to 3 and 7 are text modes and are kept; any other is replaced by mode 3, 80x25 colour
  // text.
  if (mode > 3 && mode != 7) Video(0x0003);
  // Function 8 returns the attribute under the cursor in AH; the mask drops its blink bit.
  StartupAttr = Video(0x0800).ah() & 0x7F;
  TextAttr = StartupAttr;
  scanPending = false;
  pendingScan = 0;
}

void SetForeground(std::uint8_t colour) {
  // Colours from 16 up blink: 20 becomes 4 + 128 = 132. The 0x70 mask below keeps just the old
  // background, so a colour under 16 also ends blinking.
  if (colour >= 16) colour = static_cast<std::uint8_t>((colour % 16) + 128);
  TextAttr = static_cast<std::uint8_t>((TextAttr & 0x70) | colour);
}

void SetBackground(std::uint8_t colour) {
  // Mask 0x8F keeps the foreground and blink bit; the background wraps at 8, so 9 gives 1.
  TextAttr = static_cast<std::uint8_t>((TextAttr & 0x8F) | ((colour % 8) * 16));
}

void MoveCursor(int column, int row) {
  if (column < 1 || column > kScreenCols || row < 1 || row > kScreenRows) return;
  SetCursor(column, row);
}

int CursorColumn() { return Video(0x0300).dl() + 1; }
int CursorRow() { return Video(0x0300).dh() + 1; }

void WriteText(Text text) {
  CheckBreak();
  for (char c : text) Put(static_cast<std::uint8_t>(c));
}

void WriteText(char ch) {
  CheckBreak();
  Put(static_cast<std::uint8_t>(ch));
}

void LineEnd() { WriteText("\r\n"); }

void ClearScreen() {
  // A line count of 0 in AL blanks the whole window, filled with TextAttr.
  Video(0x0600, Word(TextAttr, 0), 0, Word(kScreenRows - 1, kScreenCols - 1));
  SetCursor(1, 1);
}

void DeleteLine() { ScrollFrom(CursorRow()); }

// Up to two characters after a bar form a colour code: "|14" sets foreground 14 and "|17"
// background 1. If they are not a number, as in "|7a", the bar is printed and the rest follows as
// plain text.
void WritePiped(Text text) {
  CheckBreak();
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '|') {
      Put(static_cast<std::uint8_t>(c));
      ++i;
      continue;
    }
    // A bar at the very end takes 0 characters, which ToNumber rejects, so it is printed.
    const std::size_t taken = std::min<std::size_t>(2, text.size() - i - 1);
    long v = 0;
    if (ToNumber(text.substr(i + 1, taken), v)) {
      const auto code = static_cast<std::uint8_t>(v & 0xFF);
      if (code < 16) SetForeground(code);
      else SetBackground(static_cast<std::uint8_t>(code - 16));
      i += 1 + taken;
    } else {
      Put('|');
      ++i;
    }
  }
}

void PokeText(int column, int row, Text text, std::uint8_t attribute) {
  // Text running past column 80 continues on the next row.
  PokeCells(TextScreen(), 80L * (row - 1) + (column - 1), text, attribute);
}

void PokeText(int column, int row, Text text, std::uint8_t foreground, std::uint8_t background) {
  pc::Machine& m = pc::Pc();
  // Mode and row width come from the BIOS data area, so this overload also suits the monochrome
  // screen and other widths. TextAttr plays no part.
  const bool mono = m.PeekByte(0x40, pc::bda::kVideoMode) == 7;
  const int columns = m.PeekByte(0x40, pc::bda::kColumns) | m.PeekByte(0x40, pc::bda::kColumns + 1) << 8;
  const auto attribute = static_cast<std::uint8_t>(background * 16 + foreground);
  PokeCells(m.Segment(mono ? 0xB000 : 0xB800), static_cast<long>(columns) * (row - 1) + (column - 1), text,
            attribute);
}

std::uint8_t GetKey() {
  CheckBreak();
  if (scanPending) {
    scanPending = false;
    return pendingScan;
  }
  const pc::Regs r = Call(0x16, pc::Regs{});
  // Checked again because the break key may arrive while the BIOS waits for a key.
  CheckBreak();
  if (r.al() != 0) return r.al();
  // An extended key has no character: this call returns 0 and the next one the scan code.
  pendingScan = r.ah();
  scanPending = true;
  return 0;
}

bool KeyWaiting() {
  if (scanPending) return true;
  pc::Regs r;
  // Function 1 looks at the next key without removing it; the zero flag means none is there.
  r.ax = 0x0100;
  return !Call(0x16, r).zf;
}

void FlushKeys() {
  while (KeyWaiting())
    if (GetKey() == 0) GetKey();
}

void WaitMs(std::uint16_t ms) {
  const std::uint32_t us = static_cast<std::uint32_t>(ms) * 1000u;
  pc::Regs r;
  r.ax = 0x8600;
  // The microseconds go in as CX:DX: 3000 ms is 0x2DC6C0, so CX is 0x2D and DX 0xC6C0. Even 65535
  // ms fits in 32 bits.
  r.cx = static_cast<std::uint16_t>(us >> 16);
  r.dx = static_cast<std::uint16_t>(us & 0xFFFF);
  Call(0x15, r);
}

void WaitRetrace() {
  // A retrace already running is let out first, so the return falls at the start of a new one and
  // successive calls count separate frames.
  while (pc::Pc().In(0x3DA) & 8) {
  }
  while (!(pc::Pc().In(0x3DA) & 8)) {
  }
}

void HideCursor() {
  const pc::Regs r = Video(0x0300);
  // Bit 5 of the start line hides the cursor. The shape bits stay, which lets ShowCursor bring the
  // same shape back.
  Video(0x0100, 0, Word(static_cast<std::uint8_t>(r.ch() | 0x20), r.cl()));
}

void ShowCursor() {
  const pc::Regs r = Video(0x0300);
  Video(0x0100, 0, Word(static_cast<std::uint8_t>(r.ch() & 31), r.cl()));
}

void SetCursorShape(std::uint8_t start, std::uint8_t end) { Video(0x0100, 0, Word(start, end)); }

bool CapsLockOn() { return (pc::Pc().PeekByte(0x40, pc::bda::kShiftState) & 0x40) != 0; }

bool NumLockOn() {
  pc::Regs r;
  r.ax = 0x0200;
  return (Call(0x16, r).al() & 0x20) != 0;
}

void Beep() {
  pc::Machine& m = pc::Pc();
  constexpr std::uint16_t kDivisor = 1193181 / 2000;  // 596
  // Selects timer channel 2 as a square wave, low byte before high; 596 is 0x0254, sent as 0x54
  // and then 0x02.
  m.Out(0x43, 0xB6);
  m.Out(0x42, kDivisor & 0xFF);
  m.Out(0x42, kDivisor >> 8);
  const std::uint8_t gate = m.In(0x61);
  m.Out(0x61, gate | 3);
  WaitMs(30);
  // Clears the timer gate and speaker bits and keeps the port's other bits.
  m.Out(0x61, static_cast<std::uint8_t>(m.In(0x61) & 0xFC));
}

}  // namespace console
