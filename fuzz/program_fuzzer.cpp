// libFuzzer target: the whole program from a stream of key events (see
// program_harness.h for how the bytes read). A run that breaks a rule ends
// the process with the reason, so libFuzzer keeps the input.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "fuzz/program_harness.h"

namespace {
std::filesystem::path gFolder;

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::remove_all(gFolder, ec);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "vorlisk-fuzz-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    std::perror("program_fuzzer: mkdtemp");
    std::abort();
  }
  gFolder = tmpl;
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzing::Run run = fuzzing::RunProgram(data, size, gFolder);
  if (!run.problem.empty()) {
    std::fprintf(stderr, "program_fuzzer: %s (exit code %d, %llu ms of virtual time)\n", run.problem.c_str(),
                 run.exitCode, static_cast<unsigned long long>(run.endUs / 1000));
    std::abort();
  }
  return 0;
}
