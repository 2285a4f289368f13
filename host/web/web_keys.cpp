#include "host/web/web_keys.h"

#include <array>
#include <utility>

#include "pc/cp437.h"

namespace host::web {

using pc::PcKey;

namespace {

// The PC scan code of the extra key of 102-key boards, which no name has.
constexpr auto kIsoBackslash = static_cast<PcKey>(0x56);

using Name = std::pair<std::string_view, PcKey>;

// Key positions, as KeyboardEvent.code names them.
constexpr std::array kCodes = {
    Name{"KeyA", PcKey::A}, Name{"KeyB", PcKey::B}, Name{"KeyC", PcKey::C}, Name{"KeyD", PcKey::D},
    Name{"KeyE", PcKey::E}, Name{"KeyF", PcKey::F}, Name{"KeyG", PcKey::G}, Name{"KeyH", PcKey::H},
    Name{"KeyI", PcKey::I}, Name{"KeyJ", PcKey::J}, Name{"KeyK", PcKey::K}, Name{"KeyL", PcKey::L},
    Name{"KeyM", PcKey::M}, Name{"KeyN", PcKey::N}, Name{"KeyO", PcKey::O}, Name{"KeyP", PcKey::P},
    Name{"KeyQ", PcKey::Q}, Name{"KeyR", PcKey::R}, Name{"KeyS", PcKey::S}, Name{"KeyT", PcKey::T},
    Name{"KeyU", PcKey::U}, Name{"KeyV", PcKey::V}, Name{"KeyW", PcKey::W}, Name{"KeyX", PcKey::X},
    Name{"KeyY", PcKey::Y}, Name{"KeyZ", PcKey::Z},
    Name{"Digit1", PcKey::Digit1}, Name{"Digit2", PcKey::Digit2}, Name{"Digit3", PcKey::Digit3},
    Name{"Digit4", PcKey::Digit4}, Name{"Digit5", PcKey::Digit5}, Name{"Digit6", PcKey::Digit6},
    Name{"Digit7", PcKey::Digit7}, Name{"Digit8", PcKey::Digit8}, Name{"Digit9", PcKey::Digit9},
    Name{"Digit0", PcKey::Digit0},
    Name{"Enter", PcKey::Enter}, Name{"Escape", PcKey::Esc}, Name{"Backspace", PcKey::Backspace},
    Name{"Tab", PcKey::Tab}, Name{"Space", PcKey::Space}, Name{"Minus", PcKey::Minus},
    Name{"Equal", PcKey::Equals}, Name{"BracketLeft", PcKey::LeftBracket},
    Name{"BracketRight", PcKey::RightBracket}, Name{"Backslash", PcKey::Backslash},
    Name{"Semicolon", PcKey::Semicolon}, Name{"Quote", PcKey::Apostrophe}, Name{"Backquote", PcKey::Grave},
    Name{"Comma", PcKey::Comma}, Name{"Period", PcKey::Period}, Name{"Slash", PcKey::Slash},
    Name{"IntlBackslash", kIsoBackslash},
    Name{"F1", PcKey::F1}, Name{"F2", PcKey::F2}, Name{"F3", PcKey::F3}, Name{"F4", PcKey::F4},
    Name{"F5", PcKey::F5}, Name{"F6", PcKey::F6}, Name{"F7", PcKey::F7}, Name{"F8", PcKey::F8},
    Name{"F9", PcKey::F9}, Name{"F10", PcKey::F10}, Name{"F11", PcKey::F11}, Name{"F12", PcKey::F12},
    Name{"Insert", PcKey::Ins}, Name{"Delete", PcKey::Del}, Name{"Home", PcKey::Home}, Name{"End", PcKey::End},
    Name{"PageUp", PcKey::PgUp}, Name{"PageDown", PcKey::PgDn}, Name{"ArrowUp", PcKey::Up},
    Name{"ArrowDown", PcKey::Down}, Name{"ArrowLeft", PcKey::Left}, Name{"ArrowRight", PcKey::Right},
    Name{"Numpad0", PcKey::Ins}, Name{"NumpadDecimal", PcKey::Del}, Name{"Numpad7", PcKey::Home},
    Name{"Numpad1", PcKey::End}, Name{"Numpad9", PcKey::PgUp}, Name{"Numpad3", PcKey::PgDn},
    Name{"Numpad8", PcKey::Up}, Name{"Numpad2", PcKey::Down}, Name{"Numpad4", PcKey::Left},
    Name{"Numpad6", PcKey::Right}, Name{"Numpad5", PcKey::Keypad5}, Name{"NumpadEnter", PcKey::Enter},
    Name{"NumpadAdd", PcKey::KeypadPlus}, Name{"NumpadSubtract", PcKey::KeypadMinus},
    Name{"NumpadMultiply", PcKey::KeypadStar}, Name{"NumpadDivide", PcKey::Slash},
};

// Keys that type nothing, as KeyboardEvent.key names them: for the keypad
// without Num Lock and for keyboards that give no position.
constexpr std::array kKeyNames = {
    Name{"Enter", PcKey::Enter}, Name{"Escape", PcKey::Esc}, Name{"Esc", PcKey::Esc},
    Name{"Backspace", PcKey::Backspace}, Name{"Tab", PcKey::Tab}, Name{"Insert", PcKey::Ins},
    Name{"Delete", PcKey::Del}, Name{"Home", PcKey::Home}, Name{"End", PcKey::End},
    Name{"PageUp", PcKey::PgUp}, Name{"PageDown", PcKey::PgDn}, Name{"ArrowUp", PcKey::Up},
    Name{"ArrowDown", PcKey::Down}, Name{"ArrowLeft", PcKey::Left}, Name{"ArrowRight", PcKey::Right},
    Name{"Clear", PcKey::Keypad5},
    Name{"F1", PcKey::F1}, Name{"F2", PcKey::F2}, Name{"F3", PcKey::F3}, Name{"F4", PcKey::F4},
    Name{"F5", PcKey::F5}, Name{"F6", PcKey::F6}, Name{"F7", PcKey::F7}, Name{"F8", PcKey::F8},
    Name{"F9", PcKey::F9}, Name{"F10", PcKey::F10}, Name{"F11", PcKey::F11}, Name{"F12", PcKey::F12},
};

template <std::size_t N>
PcKey Lookup(const std::array<Name, N>& table, std::string_view name) {
  for (const auto& [n, k] : table)
    if (n == name) return k;
  return PcKey::None;
}

bool IsFunctionKey(PcKey k) { return (k >= PcKey::F1 && k <= PcKey::F10) || k == PcKey::F11 || k == PcKey::F12; }

// Keys whose `key` is a name, never a character: they go out at once.
bool TypesNothing(PcKey k) {
  if (IsFunctionKey(k)) return true;
  switch (k) {
    case PcKey::Esc: case PcKey::Enter: case PcKey::Tab: case PcKey::Backspace:
    case PcKey::Ins: case PcKey::Del: case PcKey::Home: case PcKey::End:
    case PcKey::PgUp: case PcKey::PgDn: case PcKey::Up: case PcKey::Down:
    case PcKey::Left: case PcKey::Right:
      return true;
    default:
      return false;
  }
}

// The one character `key` holds, or nothing when it is a name ("Shift",
// "Dead", "Unidentified") or holds more than one.
std::optional<char32_t> SingleCharacter(std::string_view utf8) {
  if (utf8.empty()) return std::nullopt;
  std::size_t i = 0;
  const char32_t cp = pc::DecodeUtf8(utf8, i);
  if (i != utf8.size()) return std::nullopt;
  return cp;
}

bool IsModifierName(std::string_view key) {
  return key == "Alt" || key == "AltGraph" || key == "Shift" || key == "Control" || key == "Meta" ||
         key == "CapsLock" || key == "NumLock" || key == "ScrollLock" || key == "OS";
}

}  // namespace

PcKey KeyFromCode(std::string_view code) { return Lookup(kCodes, code); }

KeyOutcome KeyFromBrowser(const BrowserKey& k) {
  KeyOutcome out;
  if (IsModifierName(k.key)) {
    // Alt alone would take the focus to the browser's menu bar.
    out.preventDefault = k.key == "Alt";
    return out;
  }
  if (k.meta) return out;  // the system's and the browser's own shortcuts
  // Right Alt is AltGr on most layouts (Windows reports it as Ctrl and Alt):
  // it types characters, and only when it typed none is it an Alt.
  const bool ctrl = k.ctrl && !k.altGraph;
  const bool alt = k.alt && !k.altGraph;
  if (ctrl && (k.code == "Pause" || k.key == "Cancel")) {
    out.event = pc::KeyEvent{PcKey::Break, pc::KeyMods{k.shift, true, false}, 0};
    out.preventDefault = true;
    return out;
  }

  PcKey key = KeyFromCode(k.code);
  // The browser's full screen, which the page cannot give itself from a key.
  if (key == PcKey::F11) return out;
  const std::optional<char32_t> typed = SingleCharacter(k.key);
  const bool keypad = k.code.rfind("Numpad", 0) == 0;
  // Without a position, or on the keypad moving the cursor, the name counts.
  if (key == PcKey::None || (keypad && !typed))
    if (const PcKey named = Lookup(kKeyNames, k.key); named != PcKey::None) key = named;

  // The keypad with Num Lock types; without, its keys move the cursor.
  const bool movesCursor = key != PcKey::None && TypesNothing(key) && !(keypad && typed);
  if (ctrl || alt || movesCursor) {
    if (key == PcKey::None) return out;
    out.event = pc::KeyEvent{key, pc::KeyMods{k.shift, ctrl, alt}, 0};
  } else if (typed) {
    const std::optional<std::uint8_t> ch = pc::FromUnicode(*typed);
    if (!ch || *ch == 0) return out;  // code page 437 has no such character
    // The keypad's digits and point type their character with Num Lock; the
    // character is what counts then, not the key.
    const bool keypadDigit = keypad && k.code != "NumpadAdd" && k.code != "NumpadSubtract" &&
                             k.code != "NumpadMultiply" && k.code != "NumpadDivide";
    out.event = pc::KeyEvent{keypadDigit ? PcKey::None : key, pc::KeyMods{k.shift, false, false}, *ch};
  } else if (k.altGraph && key != PcKey::None) {
    out.event = pc::KeyEvent{key, pc::KeyMods{k.shift, false, true}, 0};
  } else {
    return out;  // a dead key, an input method's key: the character comes later
  }
  out.preventDefault =
      IsFunctionKey(out.event->key) || pc::IsBreakKey(*out.event) || pc::TranslateKey(*out.event).has_value();
  return out;
}

}  // namespace host::web
