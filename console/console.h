// The text console: the page of the colour text screen, the current colour,
// the cursor, the three writers (at the cursor, with colour codes, straight
// into cells), the keyboard reader, the lock keys, the waits and the beep.
#pragma once

#include <cstdint>
#include <string_view>

namespace console {

using Text = std::string_view;  // code page 437 bytes

inline constexpr int kScreenCols = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kTextScreenCells = 16384;

// The current attribute and the one found under the cursor at start.
extern std::uint8_t TextAttr;
extern std::uint8_t StartupAttr;

// The text memory as cells of (character, attribute) bytes.
std::uint8_t* TextScreen();

// Takes the screen as the program finds it; resets this file's state (the
// colours, the pending scan code). fades.h and images.h reset their own.
void InitConsole();

void SetForeground(std::uint8_t colour);
void SetBackground(std::uint8_t colour);
void MoveCursor(int column, int row);
int CursorColumn();
int CursorRow();
void WriteText(Text text);
void WriteText(char ch);
void LineEnd();
void ClearScreen();
void DeleteLine();
void WritePiped(Text text);
void PokeText(int column, int row, Text text, std::uint8_t attribute);
void PokeText(int column, int row, Text text, std::uint8_t foreground, std::uint8_t background);

std::uint8_t GetKey();
bool KeyWaiting();
void FlushKeys();
void WaitMs(std::uint16_t ms);
void WaitRetrace();
void HideCursor();
void ShowCursor();
void SetCursorShape(std::uint8_t start, std::uint8_t end);
bool CapsLockOn();
bool NumLockOn();
void Beep();

}  // namespace console
