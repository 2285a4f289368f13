#include "fm/synthesis.h"

namespace fm {

// A program without sound: its chip stays silent and no tune loads.
const VorliskFm* Synthesis() { return nullptr; }

}  // namespace fm
