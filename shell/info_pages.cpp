// The group's information section: three pictures paged with the cursor
// keys, every page change a slide.
#include <array>

#include "console/console.h"
#include "console/fades.h"
#include "console/images.h"
#include "shell/animations.h"
#include "shell/shell.h"

namespace shell {

using namespace console;

namespace {
constexpr std::uint8_t kEsc = 27, kUp = 72, kPgUp = 73, kDown = 80, kPgDn = 81;
constexpr int kSlideRows = 27;  // down to one row past the page, and back
}  // namespace

void SlidePicture(const ScreenImage& from, const ScreenImage& to) {
  for (int k = 0; k < kSlideRows; ++k) {
    ShowImage(from, static_cast<std::uint16_t>(160 * k));
    WaitMs(10);
  }
  // Held keys must not queue further slides.
  FlushKeys();
  for (int k = kSlideRows - 1; k >= 0; --k) {
    ShowImage(to, static_cast<std::uint16_t>(160 * k));
    WaitMs(10);
  }
  FlushKeys();
}

void InfoPages() {
  static const std::array<const ScreenImage*, 3> kPages = {&InfoImage1, &InfoImage2, &InfoImage3};
  HideCursor();
  FadeOut();
  std::size_t page = 0;
  ShowImage(*kPages[page]);
  FadeIn();
  std::uint8_t v = 0;
  do {
    v = GetKey();
    if (v == 0) {
      const std::uint8_t s = GetKey();
      if ((s == kUp || s == kPgUp) && page > 0) {
        SlidePicture(*kPages[page], *kPages[page - 1]);
        --page;
      } else if ((s == kDown || s == kPgDn) && page < kPages.size() - 1) {
        SlidePicture(*kPages[page], *kPages[page + 1]);
        ++page;
      }
      // The loop ends on the value last read, so a scan code of 27 ends it too.
      v = s;
    }
  } while (v != kEsc);
}

}  // namespace shell
