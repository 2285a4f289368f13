#include "host/web/browser_cpu.h"

#include <algorithm>
#include <cmath>

namespace host::web {

std::string CpuNameOf(const BrowserFacts& f) {
  std::string name;
  if (f.architecture == "x86") name = f.bitness == 32 ? "x86" : "x86-64";
  else if (f.architecture == "arm") name = f.bitness == 32 ? "ARM" : "ARM64";
  else if (!f.architecture.empty()) name = f.architecture;
  name += name.empty() ? "processor" : " processor";
  if (f.threads > 0) name += " with " + std::to_string(f.threads) + (f.threads == 1 ? " thread" : " threads");
  return name;
}

std::string FpuNameOf(const BrowserFacts& f) {
  return f.simd ? "IEEE 754 floating point with 128-bit SIMD" : "IEEE 754 floating point";
}

std::uint16_t MhzFromChain(double additions, double ms) {
  if (!(additions > 0) || !(ms > 0)) return 0;
  const double mhz = additions / (ms * 1000.0);
  return static_cast<std::uint16_t>(std::clamp(std::round(mhz), 1.0, 65535.0));
}

}  // namespace host::web
