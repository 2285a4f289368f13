// Turns the bytes a terminal sends into key events for the emulated PC, and
// picks out the terminal's answers to our queries on the way. Pure: it sees
// only the bytes and the time they came, so it is tested from tables.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keys.h"

namespace host::term {

// One thing decoded from the input.
struct Decoded {
  enum class Kind {
    Key,             // key
    Locks,           // caps, num: lock state a kitty-protocol key report carried
    SyncMode,        // value: answer to the synchronized-output mode query
    ModeState,       // value: another private mode asked about; state: its DECRQM answer
    KittyFlags,      // value: the keyboard protocol flags in force
    PaletteEntry,    // value: entry index; text: its colour as the terminal wrote it
    DefaultColour,   // value: 10 (foreground) or 11 (background); text: its colour
    TermName,        // text: the terminal's name and version (XTVERSION)
    DeviceAttrs,     // the primary device attributes answer (our last query)
    StatusReport,    // the status report (CSI 0 n): all sent before the question is shown
  };
  Kind kind = Kind::Key;
  pc::KeyEvent key{};
  bool caps = false, num = false;
  int value = 0;
  int state = 0;
  std::string text;
};

// A colour as terminals report it (rgb:r/g/b with 1-4 hex digits each, or
// #rgb, #rrggbb), as 0x00RRGGBB.
std::optional<std::uint32_t> ParseColourText(std::string_view text);

class KeyDecoder {
 public:
  // How long a lone Esc (or the start of a sequence) waits for what follows.
  static constexpr std::uint64_t kEscTimeoutUs = 35'000;
  // Longest sequence kept. One that runs on past it is dropped up to its
  // end, however long, and never becomes keys.
  static constexpr std::size_t kMaxSequence = 512;

  // With the kitty keyboard protocol pushed, every escape-coded key carries
  // the lock state in its modifier field.
  void SetKittyMode(bool on) { kitty_ = on; }
  // Typed bytes 0x80-0xFF are one character each in the locale's character
  // set: the code page 437 byte of each (0 for none). Without a table they
  // are UTF-8. The table must outlive the decoder.
  using SingleByteTable = std::array<std::uint8_t, 128>;
  void SetSingleByte(const SingleByteTable* table) { singleByte_ = table; }

  // Bytes that arrived at nowUs. Whatever completes comes out of Take().
  void Feed(std::string_view bytes, std::uint64_t nowUs);
  // Lets the clock run: a sequence that has waited past its deadline is
  // taken as what it is so far (a lone Esc stays Esc).
  void Tick(std::uint64_t nowUs);
  // When Tick should be called next, or pc::kForever.
  std::uint64_t Deadline() const;

  std::vector<Decoded> Take();
  // Bytes held back as the start of a sequence not yet complete.
  std::size_t Pending() const { return buf_.size(); }

 private:
  // A sequence that ran past kMaxSequence: what follows is still its body.
  enum class Runaway { None, Csi, Ss3, String };
  std::string buf_;
  Runaway runaway_ = Runaway::None;
  std::uint64_t bufSinceUs_ = 0;
  std::vector<Decoded> out_;
  bool kitty_ = false;
  const SingleByteTable* singleByte_ = nullptr;

  // Decodes what it can from the front of buf_; with final set, an
  // incomplete sequence is resolved as it stands instead of waited for.
  void Parse(bool final);
  // Length consumed (0: incomplete, wait).
  std::size_t ParseOne(std::string_view s, bool final);
  std::size_t ParseEscape(std::string_view s, bool final);
  std::size_t ParseCsi(std::string_view s, bool final, bool alt);
  std::size_t ParseSs3(std::string_view s, bool final, bool alt);
  std::size_t ParseString(std::string_view s, bool final);
  std::size_t ParseUtf8(std::string_view s, bool final, bool alt);
  // Drops the body of a runaway sequence up to its end (0: wait for more).
  std::size_t SkipRunaway(std::string_view s, bool final);
  bool Holding() const { return !buf_.empty() || runaway_ != Runaway::None; }
  void Key(pc::KeyEvent ev, bool alt);
  void ByteKey(std::uint8_t b, bool alt);
  void Locks(int modParam);
};

// Decodes a whole byte string at one instant and flushes what is left, as
// if the timeout passed: the convenience tests and tools use.
std::vector<Decoded> DecodeAll(std::string_view bytes);

}  // namespace host::term
