// The whole program on the headless host, typed at from an arbitrary byte
// string: the bytes become key events, lock changes and pauses on virtual
// time; when they run out a fixed tail of keys leads to Exit from wherever
// the program is. Then the run is judged: how it ended, how long it took on
// virtual time, and the shape of every application file it saved.
//
// Shared by the libFuzzer target and the test that replays the corpus.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keys.h"
#include "pc/pc.h"

namespace fuzzing {

// The input, byte by byte. The first byte chooses the machine: bits 0 and 1
// both set give it a SoundBlaster (its audio is not rendered, so the tune
// never advances: synthesis would take nine tenths of the time), bit 2 a
// VESA BIOS, bits 3-5 the Windows it reports (kWindows). The rest are
// events:
//   20h-7Eh  that character typed
//   00h-1Ch  Enter, Esc, Tab, Backspace, Up, Down, Left, Right, PgUp, PgDn,
//            Home, End, Ins, Del, Ctrl-Y, Ctrl-Left, Ctrl-Right, F1-F10,
//            Alt-H, Shift-Tab
//   1Dh n    Alt with a key: the letters, the digits, the sign keys, F1, F2,
//            F5, F10, Esc, Enter, Up, Down, Tab, Backspace, Space (n mod 58)
//   1Eh n    the locks: Caps Lock on when bit 0, Num Lock when bit 1
//   1Fh n    code page 437 character 80h + (n mod 80h) typed
//   7Fh 03h  the break key (Ctrl-C); 7Fh with anything else is nothing
//   80h-FFh  a pause of ((b - 7Fh)^2 / 4 + 1) ms before the next event
// A byte string cut short in the middle of a pair ends there.
inline constexpr std::uint8_t kAltPrefix = 0x1D, kLocksPrefix = 0x1E, kHighCharPrefix = 0x1F, kRarePrefix = 0x7F;

struct ScriptEvent {
  std::uint64_t atUs = 0;
  bool locks = false;
  pc::KeyEvent key{};
  bool caps = false, num = false;
};

// None, 3.0 real, standard and enhanced, 3.1 standard, 3.11 enhanced, 95
// and 98.
extern const std::array<pc::WindowsAnswer, 8> kWindows;

struct Script {
  bool sound = false, vesa = false;
  pc::WindowsAnswer windows{};
  std::vector<ScriptEvent> events;
  std::size_t keys = 0;  // key events, lock changes not counted
  bool breakKey = false;
  std::uint64_t endUs = 0;  // the time of the last event
};

Script DecodeScript(const std::uint8_t* data, std::size_t size);

// The keys given once the script has run out, one each time the program
// waits for a key: two Esc bring any screen back to the menu (or pass the
// title), then Up and Enter three times over, with an Esc after each, reach
// Exit from any of the three items, and the last Esc passes the farewell
// picture.
extern const std::vector<pc::KeyEvent> kTail;

struct Run {
  int exitCode = -1;
  std::uint64_t endUs = 0;          // virtual time when the program ended
  std::size_t tailKeysUsed = 0;
  std::vector<std::string> saved;   // names in the folder after the run
  std::string problem;              // empty when every check held
};

// Runs the program once from the bytes, with folder (which must exist and
// is emptied first) as the current directory. Besides how the run ended and
// its files, every answer left in the question table must fit its field and
// hold only characters the field takes.
Run RunProgram(const std::uint8_t* data, std::size_t size, const std::filesystem::path& folder);

// What is wrong with an application file, or empty: the first line, the
// section headings at their places, the answers' characters, CR LF between
// lines and none after the last. name is the file's name as DOS saw it (code
// page 437); dateLine the third line expected.
std::string CheckApplicationFile(std::string_view cp437Name, std::string_view bytes, std::string_view dateLine);

}  // namespace fuzzing
