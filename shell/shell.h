// The program shell: the main sequence from start to exit, the main menu and
// its title bar.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace shell {

// The whole life of the program; ends it with exit code 0.
void MainSequence();

}  // namespace shell
