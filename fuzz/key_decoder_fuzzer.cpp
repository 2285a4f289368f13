// libFuzzer target: the terminal key decoder over raw bytes (see
// key_decoder_harness.h for how the bytes read and what must hold).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/key_decoder_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const std::string why = fuzzing::CheckKeyDecoder(data, size); !why.empty()) {
    std::fprintf(stderr, "key_decoder_fuzzer: %s\n", why.c_str());
    std::abort();
  }
  return 0;
}
