// Host-neutral key events and the one table that turns them into the
// keyboard BIOS's (character, scan code) pairs. Both real hosts and the
// headless host type through it, so every host types alike.
#pragma once

#include <cstdint>
#include <optional>

namespace pc {

// A physical key, numbered by its PC keyboard scan code.
enum class PcKey : std::uint8_t {
  None = 0x00,
  Esc = 0x01,
  Digit1 = 0x02, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9, Digit0,
  Minus = 0x0C, Equals = 0x0D, Backspace = 0x0E, Tab = 0x0F,
  Q = 0x10, W, E, R, T, Y, U, I, O, P, LeftBracket, RightBracket,
  Enter = 0x1C,
  A = 0x1E, S, D, F, G, H, J, K, L, Semicolon, Apostrophe, Grave,
  Backslash = 0x2B,
  Z = 0x2C, X, C, V, B, N, M, Comma, Period, Slash,
  KeypadStar = 0x37, Space = 0x39,
  F1 = 0x3B, F2, F3, F4, F5, F6, F7, F8, F9, F10,
  Home = 0x47, Up = 0x48, PgUp = 0x49, KeypadMinus = 0x4A,
  Left = 0x4B, Keypad5 = 0x4C, Right = 0x4D, KeypadPlus = 0x4E,
  End = 0x4F, Down = 0x50, PgDn = 0x51, Ins = 0x52, Del = 0x53,
  F11 = 0x57, F12 = 0x58,  // the enhanced keyboard's
  Break = 0x46,  // Ctrl-Break rides on the Scroll Lock key
};

struct KeyMods {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// One key press as a host saw it: the key (None when only a character is
// known, as from a terminal), the modifiers, and the code page 437 character
// the user's layout typed with it (0 when none).
struct KeyEvent {
  PcKey key = PcKey::None;
  KeyMods mods{};
  std::uint8_t ch = 0;
};

// What the keyboard BIOS queues for a key.
struct BiosKey {
  std::uint8_t ch = 0;
  std::uint8_t scan = 0;
  bool operator==(const BiosKey&) const = default;
};

// Whether an event is the break key (Ctrl-Break, Ctrl-C).
bool IsBreakKey(const KeyEvent& ev);

// The pair the BIOS queues for an event, as an enhanced (101/102-key)
// keyboard gives it, or nothing when that keyboard gives none (Ctrl-Break,
// a key that typed nothing, Alt-Enter, which the hosts keep for themselves).
std::optional<BiosKey> TranslateKey(const KeyEvent& ev);

// The key that types a character on a US layout, for hosts that only see
// characters. None for characters no key types.
PcKey KeyForChar(std::uint8_t ch);

// Convenience constructors for scripts and hosts.
KeyEvent Press(PcKey key, KeyMods mods = {});
KeyEvent Type(std::uint8_t ch);
KeyEvent Ctrl(PcKey key);
KeyEvent Alt(PcKey key);

}  // namespace pc
