// What the program entry hands to the host it picked.
#pragma once

#include <functional>

namespace host {

struct RunOptions {
  bool sound = true;               // false: as if no SoundBlaster were fitted
  bool verbose = false;            // the host says on stderr how it shows the machine
  std::function<void()> entry;     // the system's main sequence
};

}  // namespace host
