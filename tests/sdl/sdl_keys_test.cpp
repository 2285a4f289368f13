#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/sdl/sdl_keys.h"
#include "pc/cp437.h"
#include "pc/keys.h"

namespace {

using host::sdl::KeyDecoder;
using pc::BiosKey;

// One SDL event: a key-down (text == nullptr) or a text input.
struct In {
  SDL_Scancode sc = SDL_SCANCODE_UNKNOWN;
  SDL_Keycode sym = 0;
  Uint16 mod = 0;
  const char* text = nullptr;
};
In Down(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod = KMOD_NONE) { return In{sc, sym, mod, nullptr}; }
In Text(const char* utf8) { return In{SDL_SCANCODE_UNKNOWN, 0, 0, utf8}; }

struct Case {
  const char* what;
  std::vector<In> events;
  std::vector<BiosKey> pairs;
  bool isBreak = false;
};

TEST(SdlKeys, EventsBecomeBiosPairs) {
  const Case cases[] = {
      {"F1", {Down(SDL_SCANCODE_F1, SDLK_F1)}, {{0, 59}}},
      {"F10", {Down(SDL_SCANCODE_F10, SDLK_F10)}, {{0, 68}}},
      {"Up", {Down(SDL_SCANCODE_UP, SDLK_UP)}, {{0, 72}}},
      {"Down", {Down(SDL_SCANCODE_DOWN, SDLK_DOWN)}, {{0, 80}}},
      {"Home", {Down(SDL_SCANCODE_HOME, SDLK_HOME)}, {{0, 71}}},
      {"End", {Down(SDL_SCANCODE_END, SDLK_END)}, {{0, 79}}},
      {"PgUp", {Down(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP)}, {{0, 73}}},
      {"PgDn", {Down(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN)}, {{0, 81}}},
      {"Ins", {Down(SDL_SCANCODE_INSERT, SDLK_INSERT)}, {{0, 82}}},
      {"Del", {Down(SDL_SCANCODE_DELETE, SDLK_DELETE)}, {{0, 83}}},
      {"Ctrl-Left", {Down(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LCTRL)}, {{0, 115}}},
      {"Ctrl-Right", {Down(SDL_SCANCODE_RIGHT, SDLK_RIGHT, KMOD_RCTRL)}, {{0, 116}}},
      {"Ctrl-Y", {Down(SDL_SCANCODE_Y, SDLK_y, KMOD_LCTRL)}, {{25, 0x15}}},
      // the enhanced keyboard's keys, which type nothing
      {"F11", {Down(SDL_SCANCODE_F11, SDLK_F11)}, {{0, 0x85}}},
      {"F12", {Down(SDL_SCANCODE_F12, SDLK_F12)}, {{0, 0x86}}},
      {"Shift-F12", {Down(SDL_SCANCODE_F12, SDLK_F12, KMOD_LSHIFT)}, {{0, 0x88}}},
      {"Ctrl-F11", {Down(SDL_SCANCODE_F11, SDLK_F11, KMOD_RCTRL)}, {{0, 0x89}}},
      {"Ctrl-Up", {Down(SDL_SCANCODE_UP, SDLK_UP, KMOD_LCTRL)}, {{0, 0x8D}}},
      {"Ctrl-Down", {Down(SDL_SCANCODE_DOWN, SDLK_DOWN, KMOD_LCTRL)}, {{0, 0x91}}},
      {"Ctrl-Ins", {Down(SDL_SCANCODE_INSERT, SDLK_INSERT, KMOD_LCTRL)}, {{0, 0x92}}},
      {"Ctrl-Del", {Down(SDL_SCANCODE_DELETE, SDLK_DELETE, KMOD_RCTRL)}, {{0, 0x93}}},
      {"Ctrl-Up on the keypad with Num Lock", {Down(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_LCTRL | KMOD_NUM)}, {{0, 0x8D}}},
      {"Alt-Up", {Down(SDL_SCANCODE_UP, SDLK_UP, KMOD_LALT)}, {{0, 0x98}}},
      {"Alt-Esc", {Down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_LALT)}, {{0, 0x01}}},
      {"Ctrl-Tab", {Down(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LCTRL), Text("\t")}, {{0, 0x94}}},
      {"Ctrl-keypad minus", {Down(SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, KMOD_LCTRL)}, {{0, 0x8E}}},
      {"Alt-H, with the text X11 sends along", {Down(SDL_SCANCODE_H, SDLK_h, KMOD_LALT), Text("h")}, {{0, 35}}},
      {"Esc", {Down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE)}, {{27, 1}}},
      {"Tab", {Down(SDL_SCANCODE_TAB, SDLK_TAB), Text("\t")}, {{9, 15}}},
      {"Enter", {Down(SDL_SCANCODE_RETURN, SDLK_RETURN)}, {{13, 28}}},
      {"keypad Enter", {Down(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER)}, {{13, 28}}},
      {"Backspace", {Down(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE)}, {{8, 14}}},
      {"a", {Down(SDL_SCANCODE_A, SDLK_a), Text("a")}, {{'a', 0x1E}}},
      {"Shift-a", {Down(SDL_SCANCODE_A, SDLK_a, KMOD_LSHIFT), Text("A")}, {{'A', 0x1E}}},
      {"space", {Down(SDL_SCANCODE_SPACE, SDLK_SPACE), Text(" ")}, {{' ', 0x39}}},
      {"French é on the 2 key", {Down(SDL_SCANCODE_2, 0xE9), Text("é")}, {{130, 0x03}}},
      {"German z on the Y key keeps its place", {Down(SDL_SCANCODE_Y, SDLK_z), Text("z")}, {{'z', 0x15}}},
      {"AltGr-Q typing @ is text", {Down(SDL_SCANCODE_Q, SDLK_q, KMOD_RALT), Text("@")}, {{'@', 0x10}}},
      {"AltGr as ISO level 3 shift", {Down(SDL_SCANCODE_2, SDLK_2, KMOD_MODE), Text("²")}, {{0xFD, 0x03}}},
      {"right Alt typing nothing is Alt", {Down(SDL_SCANCODE_H, SDLK_h, KMOD_RALT)}, {{0, 35}}},
      {"keypad 8 with Num Lock", {Down(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM), Text("8")}, {{'8', 0x09}}},
      {"keypad 8 without Num Lock", {Down(SDL_SCANCODE_KP_8, SDLK_KP_8)}, {{0, 72}}},
      {"a dead key, then e", {Down(SDL_SCANCODE_LEFTBRACKET, SDLK_CARET), Down(SDL_SCANCODE_E, SDLK_e), Text("ê")},
       {{136, 0x12}}},
      {"a character code page 437 lacks", {Down(SDL_SCANCODE_E, SDLK_e, KMOD_RALT), Text("€")}, {}},
      {"a modifier alone", {Down(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT)}, {}},
      {"text without a key (an input method)", {Text("ü")}, {{129, 0}}},
      {"two keys in one batch", {Down(SDL_SCANCODE_O, SDLK_o), Text("o"), Down(SDL_SCANCODE_K, SDLK_k), Text("k")},
       {{'o', 0x18}, {'k', 0x25}}},
      {"Ctrl-Break", {Down(SDL_SCANCODE_PAUSE, SDLK_PAUSE, KMOD_LCTRL)}, {}, true},
      {"Ctrl-C", {Down(SDL_SCANCODE_C, SDLK_c, KMOD_RCTRL)}, {}, true},
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    for (const In& e : c.events) {
      if (e.text)
        d.Text(e.text);
      else
        d.KeyDown(e.sc, e.sym, e.mod);
    }
    d.EndOfBatch();
    std::vector<BiosKey> pairs;
    bool sawBreak = false;
    for (const pc::KeyEvent& ev : d.Take()) {
      sawBreak = sawBreak || pc::IsBreakKey(ev);
      if (auto k = pc::TranslateKey(ev)) pairs.push_back(*k);
    }
    EXPECT_EQ(sawBreak, c.isBreak) << c.what;
    ASSERT_EQ(pairs.size(), c.pairs.size()) << c.what;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      EXPECT_EQ(pairs[i].ch, c.pairs[i].ch) << c.what;
      EXPECT_EQ(pairs[i].scan, c.pairs[i].scan) << c.what;
    }
  }
}

// The accented letters and signs of bytes 128-175, as a layout types them
// (with its key) or an input method sends them (text alone), arrive as
// those bytes: the form takes them as typed.
TEST(SdlKeys, CodePage437LettersAndSignsArriveAsTheirBytes) {
  for (int b = 128; b <= 175; ++b) {
    const std::string utf8 = pc::ToUtf8(std::string(1, static_cast<char>(b)));
    for (const bool withKey : {true, false}) {
      KeyDecoder d;
      if (withKey) d.KeyDown(SDL_SCANCODE_2, SDLK_2, KMOD_NONE);
      d.Text(utf8);
      d.EndOfBatch();
      const auto evs = d.Take();
      ASSERT_EQ(evs.size(), 1u) << b;
      const auto pair = pc::TranslateKey(evs[0]);
      ASSERT_TRUE(pair) << b;
      EXPECT_EQ(pair->ch, b) << utf8;
      EXPECT_EQ(pair->scan, withKey ? 0x03 : 0) << utf8;
    }
  }
}

}  // namespace
