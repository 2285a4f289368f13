// Placeholder data until the asset sources are compiled in.
#include "assets/assets.h"

namespace assets {

namespace {
constexpr std::array<std::uint8_t, 4096> MakeBlockFont() {
  std::array<std::uint8_t, 4096> f{};
  for (int g = 1; g < 255; ++g)
    if (g != 32)
      for (int k = 2; k < 14; ++k) f[static_cast<std::size_t>(g * 16 + k)] = 0x7E;
  return f;
}
ScreenImage EmptyImage() {
  ScreenImage img{};
  // Odd bytes are attributes; 7 is light grey on black.
  for (std::size_t i = 1; i < img.size(); i += 2) img[i] = 7;
  return img;
}
}  // namespace

// The size must equal kPictureCount, which the header declares it with, and a missing initializer
// would leave that picture's attributes at 0.
const std::array<ScreenImage, 10> ScreenImages = {EmptyImage(), EmptyImage(), EmptyImage(), EmptyImage(),
                                                  EmptyImage(), EmptyImage(), EmptyImage(), EmptyImage(),
                                                  EmptyImage(), EmptyImage()};
const std::array<std::uint8_t, 4096> ScreenFont = MakeBlockFont();
const std::array<std::uint8_t, 4096> AdapterFont = MakeBlockFont();
const std::array<Tune, 4> Tunes = {Tune{nullptr, 0, {}}, Tune{nullptr, 0, {}}, Tune{nullptr, 0, {}},
                                   Tune{nullptr, 0, {}}};

}  // namespace assets
