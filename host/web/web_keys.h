// The front half of the page's keyboard: a browser's keydown event, by key
// position (`code`) and what the layout typed (`key`), becomes a
// host-neutral pc::KeyEvent, which pc::TranslateKey turns into a BIOS pair.
// Pure, so it can be tested from tables.
#pragma once

#include <optional>
#include <string_view>

#include "pc/keys.h"

namespace host::web {

// One keydown as the page saw it. key is UTF-8.
struct BrowserKey {
  std::string_view code;
  std::string_view key;
  bool shift = false, ctrl = false, alt = false, altGraph = false, meta = false;
};

// What to do with a keydown: the event for the machine, if any, and whether
// the browser must be kept from acting on it (F5 reloading, Tab moving the
// focus, Alt opening a menu). F11 is left to the browser (its full screen).
struct KeyOutcome {
  std::optional<pc::KeyEvent> event;
  bool preventDefault = false;
};

// The PC key at a key position (None for keys the PC keyboard lacks).
pc::PcKey KeyFromCode(std::string_view code);

KeyOutcome KeyFromBrowser(const BrowserKey& k);

}  // namespace host::web
