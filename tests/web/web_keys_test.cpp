#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/web/web_keys.h"
#include "pc/cp437.h"
#include "pc/keys.h"

namespace {

using host::web::BrowserKey;
using host::web::KeyFromBrowser;
using pc::BiosKey;

// A keydown: its code, its key and the modifiers as letters (s shift, c
// ctrl, a alt, g AltGraph, m meta).
BrowserKey Down(const char* code, const char* key, std::string_view mods = "") {
  BrowserKey k;
  k.code = code;
  k.key = key;
  k.shift = mods.find('s') != std::string_view::npos;
  k.ctrl = mods.find('c') != std::string_view::npos;
  k.alt = mods.find('a') != std::string_view::npos;
  k.altGraph = mods.find('g') != std::string_view::npos;
  k.meta = mods.find('m') != std::string_view::npos;
  return k;
}

struct Case {
  const char* what;
  BrowserKey down;
  std::optional<BiosKey> pair;  // what the BIOS queues
  bool prevent;                 // the browser is kept from acting on it
  bool isBreak = false;
};

TEST(WebKeys, KeydownsBecomeBiosPairs) {
  const Case cases[] = {
      {"F1", Down("F1", "F1"), BiosKey{0, 59}, true},
      {"F5 saves and does not reload", Down("F5", "F5"), BiosKey{0, 63}, true},
      {"F10", Down("F10", "F10"), BiosKey{0, 68}, true},
      {"F11 stays the browser's full screen", Down("F11", "F11"), std::nullopt, false},
      {"with Shift too", Down("F11", "F11", "s"), std::nullopt, false},
      {"F12", Down("F12", "F12"), BiosKey{0, 0x86}, true},
      {"Up", Down("ArrowUp", "ArrowUp"), BiosKey{0, 72}, true},
      {"Down", Down("ArrowDown", "ArrowDown"), BiosKey{0, 80}, true},
      {"Left", Down("ArrowLeft", "ArrowLeft"), BiosKey{0, 75}, true},
      {"Right", Down("ArrowRight", "ArrowRight"), BiosKey{0, 77}, true},
      {"Home", Down("Home", "Home"), BiosKey{0, 71}, true},
      {"End", Down("End", "End"), BiosKey{0, 79}, true},
      {"PgUp", Down("PageUp", "PageUp"), BiosKey{0, 73}, true},
      {"PgDn", Down("PageDown", "PageDown"), BiosKey{0, 81}, true},
      {"Ins", Down("Insert", "Insert"), BiosKey{0, 82}, true},
      {"Del", Down("Delete", "Delete"), BiosKey{0, 83}, true},
      {"Ctrl-Left", Down("ArrowLeft", "ArrowLeft", "c"), BiosKey{0, 115}, true},
      {"Ctrl-Right", Down("ArrowRight", "ArrowRight", "c"), BiosKey{0, 116}, true},
      {"Ctrl-Y", Down("KeyY", "y", "c"), BiosKey{25, 0x15}, true},
      {"Ctrl-Y on a German layout is the key in Y's place", Down("KeyY", "z", "c"), BiosKey{25, 0x15}, true},
      {"Alt-H", Down("KeyH", "h", "a"), BiosKey{0, 35}, true},
      {"Esc", Down("Escape", "Escape"), BiosKey{27, 1}, true},
      {"Tab keeps the focus", Down("Tab", "Tab"), BiosKey{9, 15}, true},
      {"Enter", Down("Enter", "Enter"), BiosKey{13, 28}, true},
      {"keypad Enter", Down("NumpadEnter", "Enter"), BiosKey{13, 28}, true},
      {"Backspace", Down("Backspace", "Backspace"), BiosKey{8, 14}, true},
      {"a", Down("KeyA", "a"), BiosKey{'a', 0x1E}, true},
      {"Shift-a", Down("KeyA", "A", "s"), BiosKey{'A', 0x1E}, true},
      {"Caps Lock's A comes as typed", Down("KeyA", "A"), BiosKey{'A', 0x1E}, true},
      {"space", Down("Space", " "), BiosKey{' ', 0x39}, true},
      {"French é on the 2 key", Down("Digit2", "é"), BiosKey{130, 0x03}, true},
      {"German z on the Y key keeps its place", Down("KeyY", "z"), BiosKey{'z', 0x15}, true},
      {"AltGr-Q typing @ on Windows (Ctrl and Alt)", Down("KeyQ", "@", "cag"), BiosKey{'@', 0x10}, true},
      {"AltGr-Q typing @ elsewhere", Down("KeyQ", "@", "g"), BiosKey{'@', 0x10}, true},
      {"AltGr typing nothing is Alt", Down("KeyH", "Unidentified", "g"), BiosKey{0, 35}, true},
      {"keypad 8 with Num Lock", Down("Numpad8", "8"), BiosKey{'8', 0x09}, true},
      {"keypad 8 without Num Lock", Down("Numpad8", "ArrowUp"), BiosKey{0, 72}, true},
      {"keypad point without Num Lock", Down("NumpadDecimal", "Delete"), BiosKey{0, 83}, true},
      {"keypad plus", Down("NumpadAdd", "+"), BiosKey{'+', 0x4E}, true},
      {"a dead key waits for its letter", Down("BracketLeft", "Dead"), std::nullopt, false},
      {"the letter after it", Down("KeyE", "ê"), BiosKey{136, 0x12}, true},
      {"a character code page 437 lacks", Down("KeyE", "€", "g"), std::nullopt, false},
      {"Shift alone", Down("ShiftLeft", "Shift", "s"), std::nullopt, false},
      {"Alt alone keeps the browser's menu shut", Down("AltLeft", "Alt", "a"), std::nullopt, true},
      {"Caps Lock alone", Down("CapsLock", "CapsLock"), std::nullopt, false},
      {"the system's shortcuts are left alone", Down("KeyR", "r", "m"), std::nullopt, false},
      {"a key from a keyboard without positions", Down("", "q"), BiosKey{'q', 0x10}, true},
      {"a named key without a position", Down("", "Enter"), BiosKey{13, 28}, true},
      {"an input method's key", Down("KeyA", "Process"), std::nullopt, false},
      {"a phone keyboard's key, its text to come as input", Down("", "Unidentified"), std::nullopt, false},
      {"Ctrl-Up", Down("ArrowUp", "ArrowUp", "c"), BiosKey{0, 0x8D}, true},
      {"Ctrl-Del", Down("Delete", "Delete", "c"), BiosKey{0, 0x93}, true},
      {"Ctrl-Break", Down("Pause", "Pause", "c"), std::nullopt, true, true},
      {"Ctrl-Break on Windows", Down("Pause", "Cancel", "c"), std::nullopt, true, true},
      {"Ctrl-C", Down("KeyC", "c", "c"), std::nullopt, true, true},
  };
  for (const Case& c : cases) {
    const auto out = KeyFromBrowser(c.down);
    EXPECT_EQ(out.preventDefault, c.prevent) << c.what;
    EXPECT_EQ(out.event && pc::IsBreakKey(*out.event), c.isBreak) << c.what;
    const std::optional<BiosKey> pair = out.event ? pc::TranslateKey(*out.event) : std::nullopt;
    ASSERT_EQ(pair.has_value(), c.pair.has_value()) << c.what;
    if (pair) {
      EXPECT_EQ(pair->ch, c.pair->ch) << c.what;
      EXPECT_EQ(pair->scan, c.pair->scan) << c.what;
    }
  }
}

// Every key position of the PC keyboard has its code, and a code names one
// position only: the positions the window host knows, here by name.
TEST(WebKeys, EveryPositionOfThePcKeyboardHasItsCode) {
  struct Position {
    const char* code;
    pc::PcKey key;
  };
  const Position positions[] = {
      {"Digit1", pc::PcKey::Digit1}, {"Digit0", pc::PcKey::Digit0}, {"Minus", pc::PcKey::Minus},
      {"Equal", pc::PcKey::Equals}, {"BracketLeft", pc::PcKey::LeftBracket},
      {"BracketRight", pc::PcKey::RightBracket}, {"Semicolon", pc::PcKey::Semicolon},
      {"Quote", pc::PcKey::Apostrophe}, {"Backquote", pc::PcKey::Grave}, {"Backslash", pc::PcKey::Backslash},
      {"Comma", pc::PcKey::Comma}, {"Period", pc::PcKey::Period}, {"Slash", pc::PcKey::Slash},
      {"KeyQ", pc::PcKey::Q}, {"KeyP", pc::PcKey::P}, {"KeyA", pc::PcKey::A}, {"KeyL", pc::PcKey::L},
      {"KeyZ", pc::PcKey::Z}, {"KeyM", pc::PcKey::M}, {"Numpad5", pc::PcKey::Keypad5},
      {"NumpadMultiply", pc::PcKey::KeypadStar}, {"NumpadSubtract", pc::PcKey::KeypadMinus},
  };
  for (const Position& p : positions) EXPECT_EQ(host::web::KeyFromCode(p.code), p.key) << p.code;
  EXPECT_EQ(host::web::KeyFromCode("MetaLeft"), pc::PcKey::None);
  EXPECT_EQ(host::web::KeyFromCode("Unidentified"), pc::PcKey::None);
}

// The accented letters and signs of bytes 128-175, as a layout types them
// on a key or a keyboard without positions sends them, arrive as those
// bytes: the form takes them as typed.
TEST(WebKeys, CodePage437LettersAndSignsArriveAsTheirBytes) {
  for (int b = 128; b <= 175; ++b) {
    const std::string utf8 = pc::ToUtf8(std::string(1, static_cast<char>(b)));
    for (const char* code : {"Digit2", ""}) {
      const auto out = KeyFromBrowser(Down(code, utf8.c_str()));
      ASSERT_TRUE(out.event) << b;
      const auto pair = pc::TranslateKey(*out.event);
      ASSERT_TRUE(pair) << b;
      EXPECT_EQ(pair->ch, b) << utf8;
      EXPECT_EQ(pair->scan, *code ? 0x03 : 0) << utf8;
    }
  }
}

}  // namespace
