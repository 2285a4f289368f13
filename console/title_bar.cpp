#include "console/title_bar.h"

#include "console/console.h"
#include "console/images.h"
#include "pc/cp437.h"

namespace console {

using pc::operator""_cp;

std::array<std::string, 3> MenuLabels;

namespace {
// Named constants rather than temporaries: clang 14 crashes on a string
// declared straight from one of these literals.
constexpr auto kTitleStart = "|08■|07 |15Vorlisk|07/|152|07 v"_cp;
constexpr auto kTitleEnd = " |08■|07"_cp;
}  // namespace

void TitleBar(std::string_view version) {
  ShowImage(MenuImage);
  MoveCursor(1, 1);
  std::string line(kTitleStart.view());
  line += version;
  line += kTitleEnd.view();
  WritePiped(line);
  for (int item = 1; item <= 3; ++item) {
    MoveCursor(46, 20 + item);
    WriteText(MenuLabels[static_cast<std::size_t>(item - 1)]);
  }
}

void ResetTitleBar() { MenuLabels = {}; }

}  // namespace console
