#include <algorithm>

#include "console/console.h"
#include "console/fades.h"
#include "detect/detect.h"
#include "music/music.h"
#include "pc/cp437.h"
#include "pc/pc.h"
#include "console/title_bar.h"
#include "console/version.h"

namespace music {

using namespace console;
using pc::operator""_cp;

std::uint8_t CurrentTune = 4;

namespace {

constexpr std::uint8_t kHighlight = 0x1F, kDim = 0x08, kNormal = 0x07;
constexpr std::uint8_t kEnter = 13, kEsc = 27, kUp = 72, kDown = 80;
constexpr int kListColumn = 18, kListRow = 7;

constexpr auto kTitle = "                 |08■|07 |15Vorlisk|07/|152|07 Music |08(|15♫|08)|07 Selection Menu|15!|08 |08■|07"_cp;
constexpr auto kBar = "                       |08[|07▄▐▌▐▌▄▐▌▐▌▄ ▄▐▌▐▌▄ ▄▐▌▐▌▄|08]|07"_cp;
constexpr auto kSelection = "|15M|07usic |15S|07election: "_cp;
constexpr auto kReturn = "|08■|07 Press |08[|15ESC|08]|07 to return to the main menu..."_cp;
constexpr auto kMarkerHelp = "|08[|15√|08]|07  - indicates the current song playing"_cp;
constexpr auto kSelectHelp = "|08[|11▲▼|08]|07 - to select the next song"_cp;
constexpr auto kPlayHelp = "|08[|09◄┘|08]|07 - to play the selected song"_cp;
constexpr auto kMarker = "√"_cp;
constexpr auto kDimBar = "                       |08[▄▐▌▐▌▄▐▌▐▌▄ ▄▐▌▐▌▄ ▄▐▌▐▌▄|08]|07"_cp;
constexpr auto kUnavailable = "   |08■|07 Music playback is unavailable on this computer (no soundblaster)"_cp;
constexpr auto kAnyKey = "|08■|07 Press |08[|15Any Key|08]|07 to continue..."_cp;

void PipedAt(int row, std::string_view text) {
  MoveCursor(1, row);
  WritePiped(text);
}

void LineEnds(int n) {
  for (int i = 0; i < n; ++i) LineEnd();
}

// Without a SoundBlaster: one key, a single read.
void Notice() {
  WritePiped(kTitle);
  LineEnds(3);
  WritePiped(kDimBar);
  LineEnds(4);
  WritePiped(kUnavailable);
  LineEnds(3);
  SetForeground(7);
  WritePiped(kAnyKey);
  FadeIn();
  GetKey();
}

void Menu() {
  int cursor = CurrentTune, marker = CurrentTune, lastStarted = CurrentTune;
  bool changed = false;
  PipedAt(1, kTitle);
  PipedAt(3, kBar);
  PipedAt(7, kSelection);
  PipedAt(20, kReturn);
  PipedAt(14, kMarkerHelp);
  PipedAt(15, kSelectHelp);
  PipedAt(16, kPlayHelp);
  DrawTuneList(kListColumn, kListRow, static_cast<std::uint8_t>(cursor), static_cast<std::uint8_t>(marker));
  pc::Pc().Host().ChoiceLit(TuneTable[static_cast<std::size_t>(cursor - 1)].label);
  FadeIn();

  std::uint8_t key = 0;
  do {
    key = GetKey();
    if (key == 0) {
      key = GetKey();
      if (key == kDown) ++cursor;
      if (key == kUp) --cursor;
      cursor = std::clamp(cursor, 1, 4);
    }
    DrawTuneList(kListColumn, kListRow, static_cast<std::uint8_t>(cursor), static_cast<std::uint8_t>(marker));
    pc::Pc().Host().ChoiceLit(TuneTable[static_cast<std::size_t>(cursor - 1)].label);
    SetForeground(7);
    SetBackground(0);
    if (key == kEnter) {
      PlayTune(TuneModule(static_cast<std::uint8_t>(cursor)));
      for (int k = 1; k <= 4; ++k) {
        MoveCursor(kListColumn + 1, kListRow + k - 1);
        TextAttr = k == cursor ? kHighlight : kDim;
        WriteText(k == cursor ? kMarker.view() : std::string_view(" "));
      }
      marker = lastStarted = cursor;
      changed = true;
    }
  } while (key != kEsc);
  if (changed) CurrentTune = static_cast<std::uint8_t>(lastStarted);
}

}  // namespace

std::span<const std::uint8_t> TuneModule(std::uint8_t number) {
  const assets::Tune& t = TuneTable[static_cast<std::size_t>(number - 1)];
  return {t.data, t.size};
}

void ResetMusic() {
  CurrentTune = 4;
  ResetTunePlayer();
}

void DrawTuneList(int column, int firstRow, std::uint8_t cursor, std::uint8_t marker) {
  if (cursor < 1 || cursor > 4) {
    TextAttr = kNormal;
    return;
  }
  for (int k = 1; k <= 4; ++k) {
    MoveCursor(column, firstRow + k - 1);
    TextAttr = k == cursor ? kHighlight : kDim;
    WriteText(TuneTable[static_cast<std::size_t>(k - 1)].label);
  }
  if (marker >= 1 && marker <= 4) {
    for (int k = 1; k <= 4; ++k) {
      MoveCursor(column + 1, firstRow + k - 1);
      TextAttr = k == cursor ? kHighlight : kDim;
      WriteText(k == marker ? kMarker.view() : std::string_view(" "));
    }
  }
  TextAttr = kNormal;
}

void MusicMenu() {
  FadeOut();
  ClearScreen();
  if (detect::SoundBlasterPresent) Menu();
  else Notice();
  FadeOut();
  ClearScreen();
  TitleBar(kVersion);
  FadeIn();
}

}  // namespace music
