#include "pc/keys.h"

#include <array>

namespace pc {
namespace {

constexpr std::uint8_t Scan(PcKey k) { return static_cast<std::uint8_t>(k); }

bool IsLetter(PcKey k) {
  const auto s = Scan(k);
  return (s >= 0x10 && s <= 0x19) || (s >= 0x1E && s <= 0x26) || (s >= 0x2C && s <= 0x32);
}

// The lower-case letter of a letter key.
char LetterOf(PcKey k) {
  static constexpr char kRow1[] = "qwertyuiop";
  static constexpr char kRow2[] = "asdfghjkl";
  static constexpr char kRow3[] = "zxcvbnm";
  const auto s = Scan(k);
  if (s >= 0x10 && s <= 0x19) return kRow1[s - 0x10];
  if (s >= 0x1E && s <= 0x26) return kRow2[s - 0x1E];
  return kRow3[s - 0x2C];
}

// US layout: which key and shift state types each printable ASCII character.
struct CharKey {
  PcKey key;
  bool shift;
};
constexpr std::array<CharKey, 128> BuildCharKeys() {
  std::array<CharKey, 128> t{};
  auto set = [&](char c, PcKey k, bool sh) { t[static_cast<unsigned char>(c)] = {k, sh}; };
  const char* row1 = "qwertyuiop";
  const char* row2 = "asdfghjkl";
  const char* row3 = "zxcvbnm";
  for (int i = 0; row1[i]; ++i) {
    set(row1[i], static_cast<PcKey>(0x10 + i), false);
    set(static_cast<char>(row1[i] - 32), static_cast<PcKey>(0x10 + i), true);
  }
  for (int i = 0; row2[i]; ++i) {
    set(row2[i], static_cast<PcKey>(0x1E + i), false);
    set(static_cast<char>(row2[i] - 32), static_cast<PcKey>(0x1E + i), true);
  }
  for (int i = 0; row3[i]; ++i) {
    set(row3[i], static_cast<PcKey>(0x2C + i), false);
    set(static_cast<char>(row3[i] - 32), static_cast<PcKey>(0x2C + i), true);
  }
  const char* digits = "1234567890";
  const char* shifted = "!@#$%^&*()";
  for (int i = 0; i < 10; ++i) {
    set(digits[i], static_cast<PcKey>(0x02 + i), false);
    set(shifted[i], static_cast<PcKey>(0x02 + i), true);
  }
  set('-', PcKey::Minus, false);        set('_', PcKey::Minus, true);
  set('=', PcKey::Equals, false);       set('+', PcKey::Equals, true);
  set('[', PcKey::LeftBracket, false);  set('{', PcKey::LeftBracket, true);
  set(']', PcKey::RightBracket, false); set('}', PcKey::RightBracket, true);
  set(';', PcKey::Semicolon, false);    set(':', PcKey::Semicolon, true);
  set('\'', PcKey::Apostrophe, false);  set('"', PcKey::Apostrophe, true);
  set('`', PcKey::Grave, false);        set('~', PcKey::Grave, true);
  set('\\', PcKey::Backslash, false);   set('|', PcKey::Backslash, true);
  set(',', PcKey::Comma, false);        set('<', PcKey::Comma, true);
  set('.', PcKey::Period, false);       set('>', PcKey::Period, true);
  set('/', PcKey::Slash, false);        set('?', PcKey::Slash, true);
  set(' ', PcKey::Space, false);
  return t;
}
constexpr auto kCharKeys = BuildCharKeys();

// Scan codes of the function keys with a modifier: plain, Shift, Ctrl, Alt.
// F11 and F12 came with the enhanced keyboard and got codes of their own.
std::uint8_t FunctionScan(PcKey k, const KeyMods& m) {
  if (k == PcKey::F11 || k == PcKey::F12) {
    const int n = k == PcKey::F11 ? 0 : 1;
    if (m.alt) return static_cast<std::uint8_t>(0x8B + n);
    if (m.ctrl) return static_cast<std::uint8_t>(0x89 + n);
    if (m.shift) return static_cast<std::uint8_t>(0x87 + n);
    return static_cast<std::uint8_t>(0x85 + n);
  }
  const int n = Scan(k) - Scan(PcKey::F1);  // 0-9
  if (m.alt) return static_cast<std::uint8_t>(104 + n);
  if (m.ctrl) return static_cast<std::uint8_t>(94 + n);
  if (m.shift) return static_cast<std::uint8_t>(84 + n);
  return static_cast<std::uint8_t>(59 + n);
}

// The cursor block: Shift leaves it as it is; Ctrl and Alt give the codes
// of the enhanced keyboard (the older one had Ctrl with six of them only).
std::optional<BiosKey> CursorBlock(PcKey k, const KeyMods& m) {
  struct Codes {
    PcKey key;
    std::uint8_t ctrl, alt;
  };
  static constexpr Codes kCodes[] = {
      {PcKey::Home, 119, 0x97}, {PcKey::Up, 0x8D, 0x98},  {PcKey::PgUp, 132, 0x99},  {PcKey::Left, 115, 0x9B},
      {PcKey::Right, 116, 0x9D}, {PcKey::End, 117, 0x9F}, {PcKey::Down, 0x91, 0xA0}, {PcKey::PgDn, 118, 0xA1},
      {PcKey::Ins, 0x92, 0xA2},  {PcKey::Del, 0x93, 0xA3},
  };
  if (!m.ctrl && !m.alt) return BiosKey{0, Scan(k)};
  for (const Codes& c : kCodes)
    if (c.key == k) return BiosKey{0, m.alt ? c.alt : c.ctrl};
  return std::nullopt;
}

}  // namespace

bool IsBreakKey(const KeyEvent& ev) {
  if (ev.key == PcKey::Break) return true;
  if (ev.mods.ctrl && !ev.mods.alt && ev.key == PcKey::C) return true;
  return ev.key == PcKey::None && ev.ch == 3;
}

std::optional<BiosKey> TranslateKey(const KeyEvent& ev) {
  const KeyMods& m = ev.mods;
  PcKey k = ev.key;
  if (IsBreakKey(ev)) return std::nullopt;
  if (k == PcKey::None) {
    // Only a character is known: take the US key that types it, so that the
    // scan code is right for what a terminal sends.
    if (ev.ch == 0) return std::nullopt;
    if (ev.ch == 8) return BiosKey{8, Scan(PcKey::Backspace)};
    if (ev.ch == 9) return BiosKey{9, Scan(PcKey::Tab)};
    if (ev.ch == 13) return BiosKey{13, Scan(PcKey::Enter)};
    if (ev.ch == 27) return BiosKey{27, Scan(PcKey::Esc)};
    if (ev.ch >= 1 && ev.ch <= 26) {
      // A control character is Ctrl and a letter.
      const char letter = static_cast<char>('a' + ev.ch - 1);
      return BiosKey{ev.ch, Scan(kCharKeys[static_cast<unsigned char>(letter)].key)};
    }
    return BiosKey{ev.ch, Scan(KeyForChar(ev.ch))};
  }
  if ((k >= PcKey::F1 && k <= PcKey::F10) || k == PcKey::F11 || k == PcKey::F12)
    return BiosKey{0, FunctionScan(k, m)};
  switch (k) {
    case PcKey::Home: case PcKey::Up: case PcKey::PgUp: case PcKey::Left:
    case PcKey::Right: case PcKey::End: case PcKey::Down: case PcKey::PgDn:
    case PcKey::Ins: case PcKey::Del:
      return CursorBlock(k, m);
    case PcKey::Esc:
      return m.alt ? BiosKey{0, Scan(k)} : BiosKey{27, Scan(k)};
    case PcKey::Enter:
      if (m.alt) return std::nullopt;
      return BiosKey{static_cast<std::uint8_t>(m.ctrl ? 10 : 13), Scan(k)};
    case PcKey::Tab:
      if (m.alt) return BiosKey{0, 0xA5};
      if (m.ctrl) return BiosKey{0, 0x94};
      return m.shift ? BiosKey{0, Scan(k)} : BiosKey{9, Scan(k)};
    case PcKey::Backspace:
      if (m.alt) return BiosKey{0, Scan(k)};
      return BiosKey{static_cast<std::uint8_t>(m.ctrl ? 127 : 8), Scan(k)};
    case PcKey::Keypad5:
      if (m.ctrl) return BiosKey{0, 0x8F};
      break;
    case PcKey::KeypadStar: case PcKey::KeypadMinus: case PcKey::KeypadPlus:
      // The keypad's signs with Alt keep their scan code; with Ctrl they
      // have codes of their own.
      if (m.alt) return BiosKey{0, Scan(k)};
      if (m.ctrl) {
        if (k == PcKey::KeypadStar) return BiosKey{0, 0x96};
        return BiosKey{0, k == PcKey::KeypadMinus ? std::uint8_t{0x8E} : std::uint8_t{0x90}};
      }
      break;
    default:
      break;
  }
  if (m.alt) {
    if (IsLetter(k)) return BiosKey{0, Scan(k)};
    if (k >= PcKey::Digit1 && k <= PcKey::Digit0)
      return BiosKey{0, static_cast<std::uint8_t>(0x78 + Scan(k) - Scan(PcKey::Digit1))};
    if (k == PcKey::Minus) return BiosKey{0, 0x82};
    if (k == PcKey::Equals) return BiosKey{0, 0x83};
    // The enhanced keyboard's BIOS gives Alt with a sign key its scan code
    // (Alt-] is 0, 27).
    switch (k) {
      case PcKey::LeftBracket: case PcKey::RightBracket: case PcKey::Semicolon: case PcKey::Apostrophe:
      case PcKey::Grave: case PcKey::Backslash: case PcKey::Comma: case PcKey::Period: case PcKey::Slash:
        return BiosKey{0, Scan(k)};
      default:
        return std::nullopt;
    }
  }
  if (m.ctrl) {
    if (IsLetter(k)) return BiosKey{static_cast<std::uint8_t>(LetterOf(k) - 'a' + 1), Scan(k)};
    if (k == PcKey::LeftBracket) return BiosKey{27, Scan(k)};
    if (k == PcKey::Backslash) return BiosKey{28, Scan(k)};
    if (k == PcKey::RightBracket) return BiosKey{29, Scan(k)};
    if (k == PcKey::Digit6) return BiosKey{30, Scan(k)};
    if (k == PcKey::Minus) return BiosKey{31, Scan(k)};
    if (k == PcKey::Digit2) return BiosKey{0, 3};
    return std::nullopt;
  }
  if (ev.ch != 0) return BiosKey{ev.ch, Scan(k)};
  return std::nullopt;  // a key that typed nothing (a dead key, a modifier)
}

PcKey KeyForChar(std::uint8_t ch) {
  if (ch < 128) return kCharKeys[ch].key;
  return PcKey::None;  // no key of a US keyboard types it
}

KeyEvent Press(PcKey key, KeyMods mods) { return KeyEvent{key, mods, 0}; }

KeyEvent Type(std::uint8_t ch) {
  if (ch < 128 && kCharKeys[ch].key != PcKey::None)
    return KeyEvent{kCharKeys[ch].key, KeyMods{kCharKeys[ch].shift, false, false}, ch};
  return KeyEvent{PcKey::None, {}, ch};
}

KeyEvent Ctrl(PcKey key) { return KeyEvent{key, KeyMods{false, true, false}, 0}; }
KeyEvent Alt(PcKey key) { return KeyEvent{key, KeyMods{false, false, true}, 0}; }

}  // namespace pc
