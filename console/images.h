// Full-screen pictures and the cell-level effects between them: the row
// shifters, the band wipe, the scroll-off and the credits page.
#pragma once

#include <cstdint>

#include "assets/assets.h"

namespace console {

using ScreenImage = assets::ScreenImage;

inline const ScreenImage& CreditsImage = assets::ScreenImages[0];
inline const ScreenImage& InfoImage1 = assets::ScreenImages[1];
inline const ScreenImage& InfoImage2 = assets::ScreenImages[2];
inline const ScreenImage& InfoImage3 = assets::ScreenImages[3];
inline const ScreenImage& ExitImage = assets::ScreenImages[4];
inline const ScreenImage& MenuExitImage = assets::ScreenImages[5];
inline const ScreenImage& FormImage = assets::ScreenImages[6];
inline const ScreenImage& QuestionnaireImage = assets::ScreenImages[7];
inline const ScreenImage& MenuImage = assets::ScreenImages[8];
inline const ScreenImage& TitleImage = assets::ScreenImages[9];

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
