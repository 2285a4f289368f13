// The program shell: the main sequence from start to exit, the main menu and
// its title bar, and the screens the menu opens.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace shell {

// The seven letters that open the hidden credits from the main menu.
inline constexpr std::string_view kHiddenSequence = "lantern";

// Every subsystem's state as at program start, the screen taken as found:
// the main sequence begins with it, and tests start clean with it.
void ResetSystem();

// The whole life of the program; ends it with exit code 0.
void MainSequence();

// Runs the menu until its last item is chosen; returns that item's number.
std::uint8_t MainMenu(const std::array<std::string, 3>& labels, std::uint8_t count,
                      std::uint8_t highlightForeground, std::uint8_t highlightBackground,
                      std::uint8_t normalForeground, std::uint8_t normalBackground, int column, int firstRow);

// How every screen gives the menu back: a fade to black, the menu screen
// redrawn, a fade in.
void ReturnToMenu();

// Screens the menu opens.
void InfoPages();
void HelpPage();
void HiddenCredits();

// The two acts of leaving the program.
void ExitPicture();
void ClosingScreen();

}  // namespace shell
