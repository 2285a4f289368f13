#include "host/sdl/sdl_keys.h"

#include "pc/cp437.h"

namespace host::sdl {

using pc::PcKey;

namespace {

// The extra key of 102-key boards, which only types characters.
constexpr auto kIsoBackslash = static_cast<PcKey>(0x56);

bool IsModifier(SDL_Scancode sc) {
  return (sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI) || sc == SDL_SCANCODE_CAPSLOCK ||
         sc == SDL_SCANCODE_NUMLOCKCLEAR || sc == SDL_SCANCODE_SCROLLLOCK || sc == SDL_SCANCODE_MODE;
}

// Keys that type no character: they go out at once, whatever the layout.
bool TypesNothing(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return true;
  switch (sc) {
    case SDL_SCANCODE_ESCAPE: case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER:
    case SDL_SCANCODE_TAB: case SDL_SCANCODE_BACKSPACE:
    case SDL_SCANCODE_INSERT: case SDL_SCANCODE_DELETE: case SDL_SCANCODE_HOME:
    case SDL_SCANCODE_END: case SDL_SCANCODE_PAGEUP: case SDL_SCANCODE_PAGEDOWN:
    case SDL_SCANCODE_UP: case SDL_SCANCODE_DOWN: case SDL_SCANCODE_LEFT: case SDL_SCANCODE_RIGHT:
      return true;
    default:
      return false;
  }
}

// The keypad's digits and point type a character with Num Lock and move the
// cursor without it; the character is what counts then, not the key.
bool IsKeypadDigit(SDL_Scancode sc) { return sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_PERIOD; }

}  // namespace

PcKey KeyFromScancode(SDL_Scancode sc) {
  switch (sc) {
    case SDL_SCANCODE_A: return PcKey::A;
    case SDL_SCANCODE_B: return PcKey::B;
    case SDL_SCANCODE_C: return PcKey::C;
    case SDL_SCANCODE_D: return PcKey::D;
    case SDL_SCANCODE_E: return PcKey::E;
    case SDL_SCANCODE_F: return PcKey::F;
    case SDL_SCANCODE_G: return PcKey::G;
    case SDL_SCANCODE_H: return PcKey::H;
    case SDL_SCANCODE_I: return PcKey::I;
    case SDL_SCANCODE_J: return PcKey::J;
    case SDL_SCANCODE_K: return PcKey::K;
    case SDL_SCANCODE_L: return PcKey::L;
    case SDL_SCANCODE_M: return PcKey::M;
    case SDL_SCANCODE_N: return PcKey::N;
    case SDL_SCANCODE_O: return PcKey::O;
    case SDL_SCANCODE_P: return PcKey::P;
    case SDL_SCANCODE_Q: return PcKey::Q;
    case SDL_SCANCODE_R: return PcKey::R;
    case SDL_SCANCODE_S: return PcKey::S;
    case SDL_SCANCODE_T: return PcKey::T;
    case SDL_SCANCODE_U: return PcKey::U;
    case SDL_SCANCODE_V: return PcKey::V;
    case SDL_SCANCODE_W: return PcKey::W;
    case SDL_SCANCODE_X: return PcKey::X;
    case SDL_SCANCODE_Y: return PcKey::Y;
    case SDL_SCANCODE_Z: return PcKey::Z;
    case SDL_SCANCODE_1: return PcKey::Digit1;
    case SDL_SCANCODE_2: return PcKey::Digit2;
    case SDL_SCANCODE_3: return PcKey::Digit3;
    case SDL_SCANCODE_4: return PcKey::Digit4;
    case SDL_SCANCODE_5: return PcKey::Digit5;
    case SDL_SCANCODE_6: return PcKey::Digit6;
    case SDL_SCANCODE_7: return PcKey::Digit7;
    case SDL_SCANCODE_8: return PcKey::Digit8;
    case SDL_SCANCODE_9: return PcKey::Digit9;
    case SDL_SCANCODE_0: return PcKey::Digit0;
    case SDL_SCANCODE_RETURN: return PcKey::Enter;
    case SDL_SCANCODE_ESCAPE: return PcKey::Esc;
    case SDL_SCANCODE_BACKSPACE: return PcKey::Backspace;
    case SDL_SCANCODE_TAB: return PcKey::Tab;
    case SDL_SCANCODE_SPACE: return PcKey::Space;
    case SDL_SCANCODE_MINUS: return PcKey::Minus;
    case SDL_SCANCODE_EQUALS: return PcKey::Equals;
    case SDL_SCANCODE_LEFTBRACKET: return PcKey::LeftBracket;
    case SDL_SCANCODE_RIGHTBRACKET: return PcKey::RightBracket;
    case SDL_SCANCODE_BACKSLASH: return PcKey::Backslash;
    case SDL_SCANCODE_NONUSHASH: return PcKey::Backslash;  // same place on ISO boards
    case SDL_SCANCODE_SEMICOLON: return PcKey::Semicolon;
    case SDL_SCANCODE_APOSTROPHE: return PcKey::Apostrophe;
    case SDL_SCANCODE_GRAVE: return PcKey::Grave;
    case SDL_SCANCODE_COMMA: return PcKey::Comma;
    case SDL_SCANCODE_PERIOD: return PcKey::Period;
    case SDL_SCANCODE_SLASH: return PcKey::Slash;
    case SDL_SCANCODE_NONUSBACKSLASH: return kIsoBackslash;
    case SDL_SCANCODE_F1: return PcKey::F1;
    case SDL_SCANCODE_F2: return PcKey::F2;
    case SDL_SCANCODE_F3: return PcKey::F3;
    case SDL_SCANCODE_F4: return PcKey::F4;
    case SDL_SCANCODE_F5: return PcKey::F5;
    case SDL_SCANCODE_F6: return PcKey::F6;
    case SDL_SCANCODE_F7: return PcKey::F7;
    case SDL_SCANCODE_F8: return PcKey::F8;
    case SDL_SCANCODE_F9: return PcKey::F9;
    case SDL_SCANCODE_F10: return PcKey::F10;
    case SDL_SCANCODE_F11: return PcKey::F11;
    case SDL_SCANCODE_F12: return PcKey::F12;
    case SDL_SCANCODE_INSERT: case SDL_SCANCODE_KP_0: return PcKey::Ins;
    case SDL_SCANCODE_DELETE: case SDL_SCANCODE_KP_PERIOD: return PcKey::Del;
    case SDL_SCANCODE_HOME: case SDL_SCANCODE_KP_7: return PcKey::Home;
    case SDL_SCANCODE_END: case SDL_SCANCODE_KP_1: return PcKey::End;
    case SDL_SCANCODE_PAGEUP: case SDL_SCANCODE_KP_9: return PcKey::PgUp;
    case SDL_SCANCODE_PAGEDOWN: case SDL_SCANCODE_KP_3: return PcKey::PgDn;
    case SDL_SCANCODE_UP: case SDL_SCANCODE_KP_8: return PcKey::Up;
    case SDL_SCANCODE_DOWN: case SDL_SCANCODE_KP_2: return PcKey::Down;
    case SDL_SCANCODE_LEFT: case SDL_SCANCODE_KP_4: return PcKey::Left;
    case SDL_SCANCODE_RIGHT: case SDL_SCANCODE_KP_6: return PcKey::Right;
    case SDL_SCANCODE_KP_5: return PcKey::Keypad5;
    case SDL_SCANCODE_KP_ENTER: return PcKey::Enter;
    case SDL_SCANCODE_KP_PLUS: return PcKey::KeypadPlus;
    case SDL_SCANCODE_KP_MINUS: return PcKey::KeypadMinus;
    case SDL_SCANCODE_KP_MULTIPLY: return PcKey::KeypadStar;
    case SDL_SCANCODE_KP_DIVIDE: return PcKey::Slash;
    default: return PcKey::None;
  }
}

void KeyDecoder::KeyDown(SDL_Scancode sc, SDL_Keycode sym, Uint16 mod) {
  if (IsModifier(sc)) return;
  EndOfBatch();
  const bool shift = (mod & KMOD_SHIFT) != 0;
  const bool ctrl = (mod & KMOD_CTRL) != 0;
  const bool leftAlt = (mod & KMOD_LALT) != 0;
  // Right Alt is AltGr on most layouts: it types characters, and only when
  // it typed none is it an Alt.
  const bool altGr = (mod & (KMOD_RALT | KMOD_MODE)) != 0;
  if (ctrl && (sc == SDL_SCANCODE_PAUSE || sym == SDLK_PAUSE)) {
    out_.push_back(pc::KeyEvent{PcKey::Break, pc::KeyMods{shift, true, false}, 0});
    swallowText_ = true;
    return;
  }
  const PcKey key = KeyFromScancode(sc);
  if (key == PcKey::None) return;
  if (TypesNothing(sc) || ctrl || leftAlt) {
    out_.push_back(pc::KeyEvent{key, pc::KeyMods{shift, ctrl, leftAlt || altGr}, 0});
    swallowText_ = true;
    return;
  }
  pending_ = Pending{key, IsKeypadDigit(sc) ? PcKey::None : key, pc::KeyMods{shift, false, altGr}};
  swallowText_ = false;
}

void KeyDecoder::Text(std::string_view utf8) {
  if (swallowText_) return;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = pc::FromUnicode(pc::DecodeUtf8(utf8, i));
    if (!b || *b == 0) continue;  // code page 437 has no such character
    if (pending_) {
      out_.push_back(pc::KeyEvent{pending_->textKey, pc::KeyMods{pending_->mods.shift, false, false}, *b});
      pending_.reset();
    } else {
      out_.push_back(pc::KeyEvent{PcKey::None, {}, *b});
    }
  }
  pending_.reset();
}

void KeyDecoder::EndOfBatch() {
  if (pending_) out_.push_back(pc::KeyEvent{pending_->key, pending_->mods, 0});
  pending_.reset();
  swallowText_ = false;
}

std::vector<pc::KeyEvent> KeyDecoder::Take() {
  std::vector<pc::KeyEvent> taken;
  taken.swap(out_);
  return taken;
}

}  // namespace host::sdl
