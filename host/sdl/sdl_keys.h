// The front half of the window host's keyboard: SDL key and text events
// become host-neutral pc::KeyEvents, which pc::TranslateKey turns into BIOS
// pairs. Pure, so it can be tested from tables.
#pragma once

#include <SDL.h>

#include <optional>
#include <string_view>
#include <vector>

#include "pc/keys.h"

namespace host::sdl {

// The PC key at the position of an SDL scancode (None for keys the PC
// keyboard lacks).
pc::PcKey KeyFromScancode(SDL_Scancode sc);

// Pairs each key press with the text it typed. SDL reports a key as a
// key-down event followed, when the layout typed something, by a text
// event; the pair becomes one KeyEvent carrying the key's scan code and the
// typed character. Feed the events of one drained queue, then EndOfBatch().
class KeyDecoder {
 public:
  void KeyDown(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod);
  void Text(std::string_view utf8);
  // The queue is empty: a key still waiting for its text typed none.
  void EndOfBatch();
  std::vector<pc::KeyEvent> Take();

 private:
  struct Pending {
    pc::PcKey key;      // what goes out when no text comes
    pc::PcKey textKey;  // the key that text is paired with
    pc::KeyMods mods;
  };
  std::optional<Pending> pending_;
  bool swallowText_ = false;  // the key went out already; its text is not a character
  std::vector<pc::KeyEvent> out_;
};

}  // namespace host::sdl
