// The start-up report's processor and maths unit as a page can tell them: a
// browser names neither, but it says which architecture it runs on and how
// many threads it may use, WebAssembly computes in IEEE 754 floating point
// (with 128-bit SIMD where the browser has it), and the clock can be timed
// from a chain of additions that each wait for the one before.
#pragma once

#include <cstdint>
#include <string>

namespace host::web {

struct BrowserFacts {
  std::string architecture;  // "x86", "arm" as the browser names it, or empty
  int bitness = 0;           // 32, 64, or 0 when not told
  int threads = 0;           // navigator.hardwareConcurrency, 0 when not told
  bool simd = false;         // WebAssembly's 128-bit SIMD validates
};

std::string CpuNameOf(const BrowserFacts& facts);
std::string FpuNameOf(const BrowserFacts& facts);

// The clock in whole MHz from timing `additions` dependent 32-bit additions
// in `ms`: an addition that waits for the one before takes one cycle on
// every processor a browser runs on. 0 when nothing was timed.
std::uint16_t MhzFromChain(double additions, double ms);

}  // namespace host::web
