// The ten built-in pictures: their names and their order, written only here.
// assets/CMakeLists.txt reads the X(...) lines below to find each picture's
// source (pictures/<Name>.pic); code expands VORLISK_PICTURES into what it
// needs: an index, a name, a reference to the picture (console/images.h).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// One line a picture, in index order from 0.
#define VORLISK_PICTURES(X) \
  X(CreditsImage)           \
  X(InfoImage1)             \
  X(InfoImage2)             \
  X(InfoImage3)             \
  X(ExitImage)              \
  X(MenuExitImage)          \
  X(FormImage)              \
  X(QuestionnaireImage)     \
  X(MenuImage)              \
  X(TitleImage)

namespace assets {

// A picture's index in ScreenImages: kCreditsImage (0) ... kTitleImage (9).
enum PictureIndex : std::size_t {
#define VORLISK_PICTURE_INDEX(name) k##name,
  VORLISK_PICTURES(VORLISK_PICTURE_INDEX)
#undef VORLISK_PICTURE_INDEX
  kPictureCount
};

// The pictures' names by index.
inline constexpr std::array<std::string_view, kPictureCount> kPictureNames = {
#define VORLISK_PICTURE_NAME(name) #name,
    VORLISK_PICTURES(VORLISK_PICTURE_NAME)
#undef VORLISK_PICTURE_NAME
};

}  // namespace assets
