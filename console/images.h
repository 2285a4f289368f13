// Full-screen pictures and the cell-level effects between them: the row
// shifters, the band wipe, the scroll-off and the credits page.
#pragma once

#include <cstdint>

#include "assets/assets.h"

namespace console {

using ScreenImage = assets::ScreenImage;

// The pictures by name, from the table in assets/pictures.h: CreditsImage,
// InfoImage1-3, ExitImage, MenuExitImage, FormImage, QuestionnaireImage,
// MenuImage, TitleImage.
#define VORLISK_PICTURE_REF(name) inline const ScreenImage& name = assets::ScreenImages[assets::k##name];
VORLISK_PICTURES(VORLISK_PICTURE_REF)
#undef VORLISK_PICTURE_REF

// Copies a picture into the colour text memory at a byte offset.
void ShowImage(const ScreenImage& picture, std::uint16_t offset = 0);

// The text memory the row shifters write: B000h in the monochrome mode, else
// B800h (also before the editor first sets it).
extern std::uint16_t ShiftScreenSegment;
// ShiftScreenSegment as at program start.
void ResetImages();
// Points the row shifters at the text memory of the current video mode.
void SetShiftScreenBase();
void ShiftRowsLeft(int left, int top, int right, int bottom, std::uint8_t attribute);
void ShiftRowsRight(int left, int top, int right, int bottom, std::uint8_t attribute);

void BankWipe();
void ScrollOff();
void ShowCreditsPage();

}  // namespace console
