// What the host asks a terminal at start and what it makes of the answers:
// synchronized output, the Alt modes, the kitty keyboard protocol, the
// terminal's name, its default colours and its 16 colour entries, and
// whether a change of its table shows (one entry set, asked back and put
// back). Pure: answers in (from KeyDecoder), findings and bytes to send out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/term/key_decoder.h"

namespace host::term {

class TermQueries {
 public:
  // Without askTable (a multiplexer stands between) neither the colour
  // table nor the default colours are asked for. inKonsole: the environment
  // says the terminal is Konsole, which may give no name of its own.
  explicit TermQueries(bool askTable, bool inKonsole = false) : askTable_(askTable), inKonsole_(inKonsole) {}

  // Everything asked at start. Answers come back in order; the device
  // attributes, which every terminal answers, close the list.
  std::string Questions() const;

  enum class Found {
    Nothing,
    Sync,       // synchronized output is supported
    Kitty,      // the kitty keyboard protocol answered
    ModeReset,  // mode: an Alt mode the terminal reported reset (ours to set)
    UserTable,  // all 16 entries known: UserTable() gives them back
    TableShows, // a change of the table shows: the palette path
    Done,       // the last answer came
  };
  struct Finding {
    Found what = Found::Nothing;
    int mode = 0;
  };
  // One answer; bytes for the terminal (the probe of the table) are
  // appended to out.
  Finding Take(const Decoded& d, std::string& out);

  bool Done() const { return stage_ == Stage::Done; }
  // The sequences that put the user's table back, one entry a sequence
  // (some terminals take only the first of several).
  std::string UserTable() const;
  // The default colours set to what the terminal reported (OSC 10, 11), or
  // empty when it did not report both.
  std::string DefaultColours() const;
  const std::string& Name() const { return name_; }

  // The table entry that is set and asked back.
  static constexpr int kProbeEntry = 8;

 private:
  enum class Stage { Asking, Probing, Done };
  bool askTable_;
  bool inKonsole_;
  Stage stage_ = Stage::Asking;
  bool kitty_ = false;
  std::array<std::string, 16> table_{};
  int answers_ = 0;
  std::string fg_, bg_;
  std::string name_;
  std::string probeAnswer_;
  std::uint32_t probeColour_ = 0;
};

}  // namespace host::term
