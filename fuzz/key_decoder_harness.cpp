#include "fuzz/key_decoder_harness.h"

#include <string_view>
#include <vector>

#include "host/term/key_decoder.h"
#include "pc/cp437.h"
#include "pc/host_link.h"

namespace fuzzing {

namespace {

using host::term::Decoded;
using host::term::KeyDecoder;

const KeyDecoder::SingleByteTable& Latin1() {
  static const KeyDecoder::SingleByteTable table = [] {
    KeyDecoder::SingleByteTable t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = pc::FromUnicode(static_cast<char32_t>(0x80 + i)).value_or(0);
    return t;
  }();
  return table;
}

struct Piece {
  std::uint64_t pauseUs;
  std::string_view bytes;
};

bool Same(const Decoded& a, const Decoded& b) {
  return a.kind == b.kind && a.key.key == b.key.key && a.key.ch == b.key.ch && a.key.mods.shift == b.key.mods.shift &&
         a.key.mods.ctrl == b.key.mods.ctrl && a.key.mods.alt == b.key.mods.alt && a.caps == b.caps &&
         a.num == b.num && a.value == b.value && a.state == b.state && a.text == b.text;
}

std::string Describe(const std::vector<Decoded>& ds) {
  std::string s;
  for (const Decoded& d : ds) {
    s += "[" + std::to_string(static_cast<int>(d.kind)) + " key " + std::to_string(static_cast<int>(d.key.key)) +
         " ch " + std::to_string(d.key.ch) + " mods " + std::to_string(d.key.mods.shift) +
         std::to_string(d.key.mods.ctrl) + std::to_string(d.key.mods.alt) + " v " + std::to_string(d.value) + "]";
  }
  return s;
}

}  // namespace

std::string CheckKeyDecoder(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  const bool kitty = (data[0] & 1) != 0, singleByte = (data[0] & 2) != 0;
  std::vector<Piece> pieces;
  std::string all;
  static constexpr std::uint64_t kPauses[] = {0, 1'000, 20'000, 50'000};
  for (std::size_t i = 1; i < size;) {
    const std::uint8_t c = data[i++];
    const std::size_t n = std::min<std::size_t>((c & 63) + 1, size - i);
    if (n == 0) break;
    const std::string_view bytes(reinterpret_cast<const char*>(data + i), n);
    pieces.push_back({kPauses[c >> 6], bytes});
    all.append(bytes);
    i += n;
  }
  auto setUp = [&](KeyDecoder& d) {
    d.SetKittyMode(kitty);
    if (singleByte) d.SetSingleByte(&Latin1());
  };

  // As the terminal host reads: each piece when it comes, a wake at every
  // deadline that passes before the next.
  {
    KeyDecoder d;
    setUp(d);
    std::uint64_t t = 0;
    auto checkHeld = [&]() -> std::string {
      if (d.Pending() > KeyDecoder::kMaxSequence + 1) return "holds " + std::to_string(d.Pending()) + " bytes";
      const std::uint64_t deadline = d.Deadline();
      // (A sequence running on past the limit holds no bytes and still waits.)
      if (d.Pending() != 0 && deadline == pc::kForever) return "holds bytes without a deadline";
      // Later than now (or the tick just made would have taken the bytes),
      // and no later than the timeout from now.
      if (deadline != pc::kForever && (deadline <= t || deadline > t + KeyDecoder::kEscTimeoutUs))
        return "asks to be woken at an odd time";
      return {};
    };
    // What the host indexes or counts with is in range.
    auto checkValues = [&]() -> std::string {
      for (const Decoded& e : d.Take()) {
        if (e.value < 0 || e.state < 0) return "a negative number in an answer";
        if (e.kind == Decoded::Kind::PaletteEntry && e.value > 255) return "a palette index past 255";
      }
      return {};
    };
    for (const Piece& p : pieces) {
      const std::uint64_t next = t + p.pauseUs;
      if (d.Deadline() <= next) {
        t = d.Deadline();
        d.Tick(t);
        if (d.Pending() != 0 || d.Deadline() != pc::kForever) return "the wake at its deadline left something held";
        if (std::string why = checkValues(); !why.empty()) return why;
      }
      t = next;
      d.Feed(p.bytes, t);
      d.Tick(t);
      if (std::string why = checkHeld(); !why.empty()) return why;
      if (std::string why = checkValues(); !why.empty()) return why;
    }
    if (d.Deadline() != pc::kForever) {
      d.Tick(d.Deadline());
      if (d.Pending() != 0 || d.Deadline() != pc::kForever) return "the last wake left something held";
    }
    if (std::string why = checkValues(); !why.empty()) return why;
  }

  // All at one instant: the cut into pieces must not matter.
  KeyDecoder whole, cut;
  setUp(whole);
  setUp(cut);
  whole.Feed(all, 0);
  whole.Tick(KeyDecoder::kEscTimeoutUs);
  std::vector<Decoded> a = whole.Take(), b;
  for (const Piece& p : pieces) {
    cut.Feed(p.bytes, 0);
    for (Decoded& d : cut.Take()) b.push_back(std::move(d));
  }
  cut.Tick(KeyDecoder::kEscTimeoutUs);
  for (Decoded& d : cut.Take()) b.push_back(std::move(d));
  bool same = a.size() == b.size();
  for (std::size_t i = 0; same && i < a.size(); ++i) same = Same(a[i], b[i]);
  if (!same) return "decodes differently when cut into pieces: whole " + Describe(a) + " cut " + Describe(b);
  return {};
}

}  // namespace fuzzing
