#include "host/term/key_decoder.h"

#include <array>
#include <optional>

#include "pc/cp437.h"
#include "pc/host_link.h"

namespace host::term {

namespace {

using pc::KeyEvent;
using pc::PcKey;

constexpr std::uint8_t kEsc = 0x1B;

// The parameters of a control sequence: numbers separated by ';', each with
// ':'-separated sub-numbers. Missing numbers are -1.
struct Params {
  std::vector<std::array<int, 3>> p;
  int Get(std::size_t i, int dflt, std::size_t sub = 0) const {
    if (i >= p.size() || p[i][sub] < 0) return dflt;
    return p[i][sub];
  }
};

Params ParseParams(std::string_view s) {
  Params out;
  out.p.push_back({-1, -1, -1});
  std::size_t sub = 0;
  for (char c : s) {
    if (c == ';') {
      out.p.push_back({-1, -1, -1});
      sub = 0;
    } else if (c == ':') {
      if (sub < 2) ++sub;
    } else if (c >= '0' && c <= '9') {
      int& v = out.p.back()[sub];
      if (v < 0) v = 0;
      if (v < 1'000'000) v = v * 10 + (c - '0');
    }
  }
  return out;
}

// A modifier parameter as xterm and kitty send it: 1 + a bit mask.
pc::KeyMods ModsOf(int param, bool kitty) {
  const int m = param > 0 ? param - 1 : 0;
  pc::KeyMods mods;
  mods.shift = (m & 1) != 0;
  mods.alt = (m & 2) != 0 || (!kitty && (m & 8) != 0);  // xterm's meta is Alt here
  mods.ctrl = (m & 4) != 0;
  return mods;
}

// The keys of "CSI number ~" (and rxvt's ^ $ @ forms).
PcKey TildeKey(int n) {
  switch (n) {
    case 1: case 7: return PcKey::Home;
    case 2: return PcKey::Ins;
    case 3: return PcKey::Del;
    case 4: case 8: return PcKey::End;
    case 5: return PcKey::PgUp;
    case 6: return PcKey::PgDn;
    case 11: return PcKey::F1;
    case 12: return PcKey::F2;
    case 13: return PcKey::F3;
    case 14: return PcKey::F4;
    case 15: return PcKey::F5;
    case 17: return PcKey::F6;
    case 18: return PcKey::F7;
    case 19: return PcKey::F8;
    case 20: return PcKey::F9;
    case 21: return PcKey::F10;
    case 23: return PcKey::F11;
    case 24: return PcKey::F12;
    default: return PcKey::None;  // paste brackets and the like: no key
  }
}

// The keys of "CSI [mods] letter" and "SS3 letter".
PcKey LetterKey(char f) {
  switch (f) {
    case 'A': return PcKey::Up;
    case 'B': return PcKey::Down;
    case 'C': return PcKey::Right;
    case 'D': return PcKey::Left;
    case 'E': return PcKey::Keypad5;
    case 'H': return PcKey::Home;
    case 'F': return PcKey::End;
    case 'P': return PcKey::F1;
    case 'Q': return PcKey::F2;
    case 'R': return PcKey::F3;
    case 'S': return PcKey::F4;
    default: return PcKey::None;
  }
}

// rxvt's lower-case arrow finals (shift after CSI, ctrl after SS3).
PcKey RxvtArrow(char f) {
  switch (f) {
    case 'a': return PcKey::Up;
    case 'b': return PcKey::Down;
    case 'c': return PcKey::Right;
    case 'd': return PcKey::Left;
    default: return PcKey::None;
  }
}

// A key given by the character it types (kitty's CSI u, xterm's
// modifyOtherKeys), nothing when code page 437 lacks it.
std::optional<KeyEvent> CodepointKey(int cp) {
  switch (cp) {
    case 27: return KeyEvent{PcKey::Esc, {}, 27};
    case 13: return KeyEvent{PcKey::Enter, {}, 13};
    case 9: return KeyEvent{PcKey::Tab, {}, 9};
    case 8: case 127: return KeyEvent{PcKey::Backspace, {}, 8};
    default: break;
  }
  if (cp < 32) return std::nullopt;
  const auto b = pc::FromUnicode(static_cast<char32_t>(cp));
  if (!b || *b == 0) return std::nullopt;
  return pc::Type(*b);
}

bool IsLowerLetter(std::uint8_t c) { return c >= 'a' && c <= 'z'; }

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::uint64_t nowUs) {
  if (bytes.empty()) return;
  if (!Holding()) bufSinceUs_ = nowUs;
  buf_.append(bytes);
  const std::size_t before = buf_.size();
  Parse(false);
  // A sequence left incomplete waits from when its latest part came.
  if (Holding() && (buf_.size() != before || runaway_ != Runaway::None)) bufSinceUs_ = nowUs;
}

void KeyDecoder::Tick(std::uint64_t nowUs) {
  if (Holding() && nowUs >= bufSinceUs_ + kEscTimeoutUs) Parse(true);
}

std::uint64_t KeyDecoder::Deadline() const { return Holding() ? bufSinceUs_ + kEscTimeoutUs : pc::kForever; }

std::vector<Decoded> KeyDecoder::Take() {
  std::vector<Decoded> r;
  r.swap(out_);
  return r;
}

void KeyDecoder::Parse(bool final) {
  std::size_t at = 0;
  while (at < buf_.size()) {
    const std::string_view rest = std::string_view(buf_).substr(at);
    const bool skipping = runaway_ != Runaway::None;
    const std::size_t n = skipping ? SkipRunaway(rest, final) : ParseOne(rest, final);
    if (n == 0 && skipping && runaway_ == Runaway::None) continue;  // broken off right here: read afresh
    if (n == 0) break;
    at += n;
  }
  buf_.erase(0, at);
  // The pause ends a runaway sequence as it ends any other.
  if (final) runaway_ = Runaway::None;
}

std::size_t KeyDecoder::SkipRunaway(std::string_view s, bool final) {
  for (std::size_t j = 0; j < s.size(); ++j) {
    const auto b = static_cast<std::uint8_t>(s[j]);
    switch (runaway_) {
      case Runaway::Csi:
        // Parameters and intermediates go on; a final byte ends it, any
        // other byte breaks it off and is read afresh.
        if (b >= 0x20 && b <= 0x3F) continue;
        runaway_ = Runaway::None;
        return b >= 0x40 && b <= 0x7E ? j + 1 : j;
      case Runaway::Ss3:
        if (b >= '0' && b <= '9') continue;
        runaway_ = Runaway::None;
        return j + 1;
      case Runaway::String:
        if (b == '\a') {
          runaway_ = Runaway::None;
          return j + 1;
        }
        if (b == kEsc) {
          if (j + 1 >= s.size() && !final) return j;  // ST's second byte may follow
          runaway_ = Runaway::None;
          return j + 1 < s.size() && s[j + 1] == '\\' ? j + 2 : j + 1;
        }
        continue;
      case Runaway::None:
        return 0;
    }
  }
  return s.size();
}

void KeyDecoder::Key(KeyEvent ev, bool alt) {
  if (alt) ev.mods.alt = true;
  Decoded d;
  d.kind = Decoded::Kind::Key;
  d.key = ev;
  out_.push_back(d);
}

void KeyDecoder::Locks(int modParam) {
  if (!kitty_) return;
  const int m = modParam > 0 ? modParam - 1 : 0;
  Decoded d;
  d.kind = Decoded::Kind::Locks;
  d.caps = (m & 64) != 0;
  d.num = (m & 128) != 0;
  out_.push_back(d);
}

void KeyDecoder::ByteKey(std::uint8_t b, bool alt) {
  const pc::KeyMods ctrl{false, true, false};
  switch (b) {
    case 0: Key(KeyEvent{PcKey::Digit2, ctrl, 0}, alt); return;
    case 8: case 0x7F: Key(KeyEvent{PcKey::Backspace, {}, 8}, alt); return;
    case 9: Key(KeyEvent{PcKey::Tab, {}, 9}, alt); return;
    case 13: Key(KeyEvent{PcKey::Enter, {}, 13}, alt); return;
    case 28: Key(KeyEvent{PcKey::Backslash, ctrl, 28}, alt); return;
    case 29: Key(KeyEvent{PcKey::RightBracket, ctrl, 29}, alt); return;
    case 30: Key(KeyEvent{PcKey::Digit6, ctrl, 30}, alt); return;
    case 31: Key(KeyEvent{PcKey::Minus, ctrl, 31}, alt); return;
    default: break;
  }
  if (b >= 1 && b <= 26) {
    // Ctrl and a letter: the terminal has already folded them into one byte.
    Key(KeyEvent{pc::KeyForChar(static_cast<std::uint8_t>('a' + b - 1)), ctrl, b}, alt);
    return;
  }
  if (b >= 32 && b < 127) Key(pc::Type(b), alt);
}

std::size_t KeyDecoder::ParseOne(std::string_view s, bool final) {
  const auto b = static_cast<std::uint8_t>(s[0]);
  if (b == kEsc) return ParseEscape(s, final);
  if (b >= 0x80) return ParseUtf8(s, final, false);
  ByteKey(b, false);
  return 1;
}

std::size_t KeyDecoder::ParseEscape(std::string_view s, bool final) {
  if (s.size() < 2) {
    if (!final) return 0;
    Key(KeyEvent{PcKey::Esc, {}, 27}, false);
    return 1;
  }
  const auto c = static_cast<std::uint8_t>(s[1]);
  switch (c) {
    case '[': return ParseCsi(s, final, false);
    case 'O': return ParseSs3(s, final, false);
    case ']': case 'P': return ParseString(s, final);
    case kEsc:
      // Esc before a whole sequence is Alt with that key (rxvt); otherwise
      // it is an Esc of its own.
      if (s.size() < 3 && !final) return 0;
      if (s.size() >= 3 && (s[2] == '[' || s[2] == 'O')) {
        const std::string_view rest = s.substr(1);
        const std::size_t n = s[2] == '[' ? ParseCsi(rest, final, true) : ParseSs3(rest, final, true);
        return n == 0 ? 0 : n + 1;
      }
      Key(KeyEvent{PcKey::Esc, {}, 27}, false);
      return 1;
    default: break;
  }
  if (c >= 0x80) {
    const std::size_t n = ParseUtf8(s.substr(1), final, true);
    return n == 0 ? 0 : n + 1;
  }
  ByteKey(c, true);  // Alt as an Esc prefix
  return 2;
}

std::size_t KeyDecoder::ParseCsi(std::string_view s, bool final, bool alt) {
  // s = ESC [ ...
  std::size_t j = 2;
  if (j < s.size() && s[j] == '[') {
    // The Linux console's F1-F5: ESC [ [ A..E.
    if (j + 1 >= s.size()) return final ? s.size() : 0;
    const char f = s[j + 1];
    if (f >= 'A' && f <= 'E') Key(pc::Press(static_cast<PcKey>(static_cast<int>(PcKey::F1) + (f - 'A'))), alt);
    return j + 2;
  }
  char priv = 0;
  if (j < s.size() && s[j] >= 0x3C && s[j] <= 0x3F) priv = s[j++];
  const std::size_t paramsFrom = j;
  while (j < s.size() && j <= kMaxSequence && s[j] >= 0x30 && s[j] <= 0x3F) ++j;
  const std::size_t paramsTo = j;
  if (j > kMaxSequence) {
    runaway_ = Runaway::Csi;
    return j;
  }
  // rxvt ends shifted keys with '$', which is otherwise an intermediate. No
  // terminal answers us with a plain "CSI number $ final", so the '$' ends
  // it whatever follows: a key typed right after one is not lost, and where
  // a read splits the bytes makes no difference.
  const bool rxvtDollar = priv == 0 && j < s.size() && s[j] == '$' && paramsTo > paramsFrom;
  std::string_view inter;
  if (!rxvtDollar) {
    while (j < s.size() && j <= kMaxSequence && s[j] >= 0x20 && s[j] <= 0x2F) ++j;
    if (j > kMaxSequence) {
      runaway_ = Runaway::Csi;
      return j;
    }
    inter = s.substr(paramsTo, j - paramsTo);
  }
  if (j >= s.size()) return final ? s.size() : 0;
  const auto f = static_cast<std::uint8_t>(s[j]);
  if (!rxvtDollar && (f < 0x40 || f > 0x7E)) return j;  // broken off: drop it, keep the byte that broke it
  const std::size_t len = j + 1;
  const Params p = ParseParams(s.substr(paramsFrom, paramsTo - paramsFrom));

  if (priv == '?') {
    Decoded d;
    if (f == 'y' && inter == "$") {
      if (p.Get(0, 0) == 2026) {
        d.kind = Decoded::Kind::SyncMode;
        d.value = p.Get(1, 0);
      } else {
        d.kind = Decoded::Kind::ModeState;
        d.value = p.Get(0, 0);
        d.state = p.Get(1, 0);
      }
    } else if (f == 'u' && inter.empty()) {
      d.kind = Decoded::Kind::KittyFlags;
      d.value = p.Get(0, 0);
    } else if (f == 'c' && inter.empty()) {
      d.kind = Decoded::Kind::DeviceAttrs;
    } else {
      return len;
    }
    out_.push_back(d);
    return len;
  }
  if (priv != 0 || !inter.empty()) return len;
  if (f == 'n') {
    // No key ends in 'n': the answer to a status request.
    if (p.Get(0, -1) == 0) {
      Decoded d;
      d.kind = Decoded::Kind::StatusReport;
      out_.push_back(d);
    }
    return len;
  }

  auto emit = [&](PcKey key, pc::KeyMods mods) {
    if (key == PcKey::None) return;
    Key(KeyEvent{key, mods, 0}, alt);
  };

  switch (f) {
    case '~': case '^': case '$': case '@': {
      const int n = p.Get(0, 0);
      if (f == '~' && n == 27) {
        // xterm's modifyOtherKeys: CSI 27 ; mods ; code ~
        const int mods = p.Get(1, 1);
        Locks(mods);
        if (auto ev = CodepointKey(p.Get(2, 0))) {
          const pc::KeyMods m = ModsOf(mods, kitty_);
          ev->mods.ctrl = m.ctrl;
          ev->mods.alt = ev->mods.alt || m.alt;
          ev->mods.shift = ev->mods.shift || m.shift;
          Key(*ev, alt);
        }
        return len;
      }
      const PcKey key = TildeKey(n);
      pc::KeyMods mods;
      if (f == '~') {
        const int modParam = p.Get(1, 1);
        Locks(modParam);
        mods = ModsOf(modParam, kitty_);
      } else {
        mods.ctrl = f == '^' || f == '@';
        mods.shift = f == '$' || f == '@';
      }
      emit(key, mods);
      return len;
    }
    case 'u': {
      const int modParam = p.Get(1, 1);
      Locks(modParam);
      if (p.Get(1, 1, 1) == 3) return len;  // a key release
      auto ev = CodepointKey(p.Get(0, 0));
      if (!ev) return len;
      const pc::KeyMods m = ModsOf(modParam, kitty_);
      if (m.shift && IsLowerLetter(ev->ch)) ev->ch = static_cast<std::uint8_t>(ev->ch - 32);
      ev->mods.shift = ev->mods.shift || m.shift;
      ev->mods.ctrl = m.ctrl;
      ev->mods.alt = m.alt;
      Key(*ev, alt);
      return len;
    }
    case 'Z': {
      Locks(p.Get(1, 1));
      pc::KeyMods mods = ModsOf(p.Get(1, 1), kitty_);
      mods.shift = true;
      emit(PcKey::Tab, mods);
      return len;
    }
    case 'a': case 'b': case 'c': case 'd':
      emit(RxvtArrow(static_cast<char>(f)), pc::KeyMods{true, false, false});
      return len;
    case 'h':
      // st outside keypad transmit mode: Insert as "set insert mode".
      if (paramsTo - paramsFrom == 1 && p.Get(0, 0) == 4) emit(PcKey::Ins, {});
      return len;
    default: {
      const PcKey key = LetterKey(static_cast<char>(f));
      if (key == PcKey::None) return len;
      const int modParam = p.Get(1, 1);
      Locks(modParam);
      emit(key, ModsOf(modParam, kitty_));
      return len;
    }
  }
}

std::size_t KeyDecoder::ParseSs3(std::string_view s, bool final, bool alt) {
  // s = ESC O ...
  if (s.size() < 3) {
    if (!final) return 0;
    Key(pc::Type('O'), true);  // Alt-Shift-O typed alone
    return 2;
  }
  std::size_t j = 2;
  while (j < s.size() && j <= kMaxSequence && s[j] >= '0' && s[j] <= '9') ++j;  // old xterm: ESC O 5 P
  if (j > kMaxSequence) {
    runaway_ = Runaway::Ss3;
    return j;
  }
  if (j >= s.size()) return final ? s.size() : 0;
  const char f = s[j];
  const int modParam = j > 2 ? ParseParams(s.substr(2, j - 2)).Get(0, 1) : 1;
  pc::KeyMods mods = ModsOf(modParam, kitty_);
  // The keypad in application mode: SS3 p-y are the digits, j-o and X the
  // operators, the point and '='.
  static constexpr std::string_view kKeypadFinals = "pqrstuvwxyjklmnoX", kKeypadChars = "0123456789*+,-./=";
  if (const std::size_t k = kKeypadFinals.find(f); k != std::string_view::npos) {
    Key(pc::Type(static_cast<std::uint8_t>(kKeypadChars[k])), alt);
    return j + 1;
  }
  PcKey key = LetterKey(f);
  if (key == PcKey::None && f == 'M') key = PcKey::Enter;
  if (key == PcKey::None) {
    key = RxvtArrow(f);
    mods.ctrl = true;
  }
  if (key != PcKey::None) {
    KeyEvent ev{key, mods, static_cast<std::uint8_t>(key == PcKey::Enter ? 13 : 0)};
    Key(ev, alt);
  }
  return j + 1;
}

std::size_t KeyDecoder::ParseString(std::string_view s, bool final) {
  // s = ESC ] ... or ESC P ..., ended by BEL, ST or a lone Esc
  std::size_t end = std::string_view::npos, len = 0;
  for (std::size_t j = 2; j < s.size(); ++j) {
    if (j > kMaxSequence) {
      runaway_ = Runaway::String;
      return j;
    }
    if (s[j] == '\a') {
      end = j;
      len = j + 1;
      break;
    }
    if (s[j] == '\x1b') {
      // ST, or a lone Esc as some terminals end their answers with (the
      // Esc is then the terminator, and what follows starts afresh).
      if (j + 1 >= s.size() && !final) return 0;
      end = j;
      len = j + 1 < s.size() && s[j + 1] == '\\' ? j + 2 : j + 1;
      break;
    }
  }
  if (end == std::string_view::npos) {
    if (!final) return 0;
    if (s.size() == 2) {
      Key(pc::Type(static_cast<std::uint8_t>(s[1])), true);  // Alt-] or Alt-Shift-P typed alone
      return 2;
    }
    return s.size();
  }
  const std::string_view body = s.substr(2, end - 2);
  if (s[1] == 'P') {
    // ">|name version": the terminal's name (XTVERSION).
    if (body.substr(0, 2) == ">|") {
      Decoded d;
      d.kind = Decoded::Kind::TermName;
      d.text = std::string(body.substr(2));
      out_.push_back(std::move(d));
    }
    return len;
  }
  // "10;colour", "11;colour": the default foreground and background.
  if (body.size() > 3 && (body.substr(0, 3) == "10;" || body.substr(0, 3) == "11;")) {
    Decoded d;
    d.kind = Decoded::Kind::DefaultColour;
    d.value = body[1] == '0' ? 10 : 11;
    d.text = std::string(body.substr(3));
    out_.push_back(std::move(d));
    return len;
  }
  // "4;index;colour": the answer to a palette query.
  if (body.size() > 2 && body.substr(0, 2) == "4;") {
    const std::size_t semi = body.find(';', 2);
    if (semi != std::string_view::npos) {
      int index = 0;
      bool ok = semi > 2;
      for (std::size_t k = 2; k < semi && ok; ++k) {
        if (body[k] < '0' || body[k] > '9') ok = false;
        else if (index < 256) index = index * 10 + (body[k] - '0');  // a long number stays too large
      }
      if (ok && index < 256) {
        Decoded d;
        d.kind = Decoded::Kind::PaletteEntry;
        d.value = index;
        d.text = std::string(body.substr(semi + 1));
        out_.push_back(std::move(d));
      }
    }
  }
  return len;
}

std::size_t KeyDecoder::ParseUtf8(std::string_view s, bool final, bool alt) {
  const auto b0 = static_cast<std::uint8_t>(s[0]);
  if (singleByte_) {
    if (const std::uint8_t b = (*singleByte_)[b0 - 0x80]; b != 0) Key(pc::Type(b), alt);
    return 1;
  }
  const std::size_t need = (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
  if (need == 0) return 1;  // a stray continuation or invalid byte
  for (std::size_t k = 1; k < need; ++k) {
    if (k >= s.size()) return final ? s.size() : 0;
    if ((static_cast<std::uint8_t>(s[k]) & 0xC0) != 0x80) return k;  // broken: drop what came
  }
  std::size_t i = 0;
  const char32_t cp = pc::DecodeUtf8(s.substr(0, need), i);
  if (const auto b = pc::FromUnicode(cp); b && *b >= 0x80) Key(pc::Type(*b), alt);
  return need;
}

std::optional<std::uint32_t> ParseColourText(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // One component of n hex digits, scaled to 8 bits.
  auto component = [&](std::string_view digits) -> int {
    if (digits.empty() || digits.size() > 4) return -1;
    int v = 0;
    for (char c : digits) {
      if (hex(c) < 0) return -1;
      v = v * 16 + hex(c);
    }
    const int max = (1 << (4 * static_cast<int>(digits.size()))) - 1;
    return (v * 255 + max / 2) / max;
  };
  std::string_view parts[3];
  if (text.substr(0, 4) == "rgb:") {
    std::string_view rest = text.substr(4);
    for (int i = 0; i < 3; ++i) {
      const std::size_t slash = rest.find('/');
      if ((i < 2) != (slash != std::string_view::npos)) return std::nullopt;
      parts[i] = rest.substr(0, slash);
      rest = i < 2 ? rest.substr(slash + 1) : std::string_view();
    }
  } else if (text.size() > 1 && text[0] == '#' && (text.size() - 1) % 3 == 0 && text.size() <= 13) {
    const std::size_t n = (text.size() - 1) / 3;
    for (std::size_t i = 0; i < 3; ++i) parts[i] = text.substr(1 + i * n, n);
  } else {
    return std::nullopt;
  }
  std::uint32_t rgb = 0;
  for (const auto& part : parts) {
    const int v = component(part);
    if (v < 0) return std::nullopt;
    rgb = rgb << 8 | static_cast<std::uint32_t>(v);
  }
  return rgb;
}

std::vector<Decoded> DecodeAll(std::string_view bytes) {
  KeyDecoder d;
  d.Feed(bytes, 0);
  d.Tick(pc::kForever / 2);
  return d.Take();
}

}  // namespace host::term
