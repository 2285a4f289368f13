// What the program entry hands to the host it picked.
#pragma once

#include <functional>

namespace host {

struct RunOptions {
  bool sound = true;               // false: as if no SoundBlaster were fitted
  bool verbose = false;            // the host says on stderr how it shows the machine
  // After a normal end the window stays, the last screen under the DOS
  // prompt, until a key or its close button ends it (as a PC's screen
  // stays after a program).
  bool keepLastScreen = false;
  std::function<void()> entry;     // the system's main sequence
};

}  // namespace host
