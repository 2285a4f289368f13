#include "form/field_editor.h"

#include <algorithm>

#include "console/console.h"
#include "pc/pc.h"

namespace form {

using namespace console;

namespace {

// Key codes the editor acts on.
constexpr std::uint8_t kCtrlY = 25, kBackspace = 8, kTab = 9, kEnter = 13, kEsc = 27;
constexpr std::uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80, kPgDn = 81,
                       kIns = 82, kDel = 83, kCtrlLeft = 115, kCtrlRight = 116, kF1 = 59, kF10 = 68;

constexpr std::uint8_t kFieldAttribute = 0x07;
constexpr std::uint8_t kStatusBackground = 1;

// One edit's working state.
struct Field {
  int column, row;
  int maximumLength;
  char fill;
  bool masked;
  char mask;
  std::string text;
  int cursor;  // 0 <= cursor <= min(length, maximumLength - 1)

  int Length() const { return static_cast<int>(text.size()); }
  // The text as the field shows it.
  std::string Shown(int from, int to) const {
    return masked ? std::string(static_cast<std::size_t>(to - from), mask)
                  : text.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  }
  void Poke(int offset, std::string_view cells) const {
    PokeText(column + offset, row, cells, kFieldAttribute);
  }
  void Poke(int offset, char cell) const { Poke(offset, std::string_view(&cell, 1)); }
  void PlaceCursor() const { MoveCursor(column + cursor, row); }

  void Enter(char c, bool insertMode) {
    const int length = Length();
    if (cursor == length && length < maximumLength) {
      text += c;
      Poke(cursor, masked ? mask : c);
      ++cursor;
    } else if (length < maximumLength) {
      if (insertMode) text.insert(static_cast<std::size_t>(cursor), 1, c);
      else text[static_cast<std::size_t>(cursor)] = c;
      if (masked) Poke(Length() - 1, mask);
      else Poke(cursor, Shown(cursor, Length()));
      ++cursor;
    } else if (!insertMode) {
      text[static_cast<std::size_t>(cursor)] = c;
      Poke(cursor, masked ? mask : c);
      ++cursor;
    }
    cursor = std::min(cursor, maximumLength - 1);
    PlaceCursor();
  }

  // The cell the text no longer covers shows the fill character again.
  void RedrawAfterDeletion() const {
    const int length = Length();
    if (!masked) {
      Poke(cursor, Shown(cursor, length) + fill);
    } else {
      if (cursor != 0) Poke(length - 1, mask);
      Poke(length, fill);
    }
  }

  void Clear() {
    Poke(0, std::string(static_cast<std::size_t>(std::max(Length(), 1)), fill));
    text.clear();
    cursor = 0;
    PlaceCursor();
  }

  void DeleteUnderCursor() {
    text.erase(static_cast<std::size_t>(cursor), 1);
    RedrawAfterDeletion();
  }

  void Backspace() {
    if (cursor == 0) return;
    if (cursor + 1 == maximumLength && cursor < Length()) {
      DeleteUnderCursor();
      return;
    }
    text.erase(static_cast<std::size_t>(cursor - 1), 1);
    --cursor;
    PlaceCursor();
    RedrawAfterDeletion();
  }

  // Word moves stop at the first letter of a word, or on a space that
  // follows another space.
  void WordLeft() {
    if (cursor == 0) return;
    --cursor;
    while (cursor != 0 && text[static_cast<std::size_t>(cursor - 1)] != ' ') --cursor;
  }
  void WordRight() {
    if (cursor < Length()) {
      ++cursor;
      while (cursor < Length() && text[static_cast<std::size_t>(cursor - 1)] != ' ') ++cursor;
    }
    cursor = std::min(cursor, maximumLength - 1);
  }
};

void ShowMode(bool insertMode) {
  if (insertMode) {
    SetCursorShape(6, 7);
    PokeText(71, 1, "Ins", 2, kStatusBackground);
  } else {
    SetCursorShape(3, 7);
    PokeText(71, 1, "Ovr", 4, kStatusBackground);
  }
}

void ShowLock(int column, std::string_view word, bool on) {
  PokeText(column, 1, word, on ? 15 : 8, kStatusBackground);
}

}  // namespace

std::string EditField(int column, int row, std::string initialText, std::string fillText, std::string maskText,
                      std::int16_t maximumLength, std::int16_t cursorPosition, const CharSet& allowedCharacters,
                      bool insertMode, std::uint8_t& exitKey) {
  const CharSet allowed = allowedCharacters;
  Field f;
  f.column = static_cast<std::uint8_t>(column);
  f.row = static_cast<std::uint8_t>(row);
  // A text holds at most 255 characters, whatever the field's width.
  f.maximumLength = std::clamp<int>(maximumLength, 1, 255);
  f.fill = fillText.empty() ? ' ' : fillText[0];
  f.masked = !maskText.empty();
  f.mask = f.masked ? maskText[0] : ' ';
  if (initialText.size() > static_cast<std::size_t>(f.maximumLength))
    initialText.resize(static_cast<std::size_t>(f.maximumLength));
  int cursor = cursorPosition;
  if (cursor > static_cast<int>(initialText.size())) cursor = static_cast<int>(initialText.size());
  if (cursor < 0) cursor = static_cast<int>(initialText.size());
  if (cursor >= f.maximumLength) cursor = f.maximumLength - 1;
  f.cursor = cursor;
  f.text = std::move(initialText);
  const std::string before = f.text;
  bool changed = false;

  f.Poke(0, std::string(static_cast<std::size_t>(f.maximumLength), f.fill));
  if (!f.text.empty()) f.Poke(0, f.Shown(0, f.Length()));
  f.PlaceCursor();

  for (bool done = false; !done;) {
    // Typed but not yet saved: told once, when the text first differs.
    if (!changed && f.text != before) {
      changed = true;
      pc::Pc().Host().UnsavedInput(true);
    }
    ShowMode(insertMode);
    // The lock words follow the keyboard while the editor waits: each pass
    // of the key test sleeps in the machine until a key or a lock changes.
    do {
      ShowLock(76, "Caps", CapsLockOn());
      ShowLock(66, "Num", NumLockOn());
    } while (!KeyWaiting());

    const std::uint8_t ch = GetKey();
    const std::uint8_t scan = ch == 0 ? GetKey() : 0;

    if (ch == kEsc) {
      exitKey = kEsc;
      done = true;
    }
    if (allowed.Contains(ch)) {
      f.Enter(static_cast<char>(ch), insertMode);
      continue;
    }
    switch (ch) {
      case kCtrlY: f.Clear(); break;
      case kBackspace: f.Backspace(); break;
      case kTab:
      case kEnter:
        exitKey = ch;
        done = true;
        break;
      default: break;
    }
    switch (scan) {
      case kLeft:
        if (f.cursor != 0) --f.cursor;
        f.PlaceCursor();
        break;
      case kRight:
        if (f.cursor < f.Length() && f.cursor + 1 < f.maximumLength) ++f.cursor;
        f.PlaceCursor();
        break;
      case kIns: insertMode = !insertMode; break;
      case kDel:
        if (f.cursor < f.Length()) f.DeleteUnderCursor();
        break;
      case kHome:
        f.cursor = 0;
        f.PlaceCursor();
        break;
      case kEnd:
        f.cursor = std::min(f.Length(), f.maximumLength - 1);
        f.PlaceCursor();
        break;
      case kCtrlLeft:
        f.WordLeft();
        f.PlaceCursor();
        break;
      case kCtrlRight:
        f.WordRight();
        f.PlaceCursor();
        break;
      case kUp:
      case kPgUp:
      case kDown:
      case kPgDn:
        exitKey = scan;
        done = true;
        break;
      default:
        if (scan >= kF1 && scan <= kF10) {
          exitKey = scan;
          done = true;
        } else if (ch != kBackspace && ch != kTab && ch != kEnter && ch != kCtrlY && ch != kEsc) {
          Beep();
        }
    }
  }
  return f.text;
}

}  // namespace form
