// Loading the FM synthesis as a module, for the program (see synthesis.h).
#pragma once

#include <string>
#include <vector>

#include "fm/synthesis.h"

namespace fm {

inline constexpr const char* kModuleFile = "vorlisk2-fm.so";

struct Loaded {
  const VorliskFm* table = nullptr;
  std::string why;  // when table is null
};

// From the first of the folders that holds the module. The module stays
// loaded for the rest of the process.
Loaded LoadFrom(const std::vector<std::string>& folders);

// The folders the program looks in: its own (a build) and, installed, the
// private library folder beside its bin/. Never one named by the
// environment or the working folder: whatever is there would run as us.
std::vector<std::string> ModuleFolders();

}  // namespace fm
