#include "fm/synthesis.h"

namespace fm {

const VorliskFm* Synthesis() { return vorlisk_fm(); }
std::string Unavailable() { return {}; }

}  // namespace fm
