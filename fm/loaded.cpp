#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "fm/loader.h"

namespace fm {

Loaded LoadFrom(const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + kModuleFile;
    if (access(path.c_str(), F_OK) != 0) continue;
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return {nullptr, dlerror()};
    using Entry = const VorliskFm* (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(module, "vorlisk_fm"));
    const VorliskFm* table = entry != nullptr ? entry() : nullptr;
    const char* refused = table == nullptr                        ? " is not the FM synthesis"
                          : table->version != VORLISK_FM_VERSION ? " is of another version of the program"
                                                                 : nullptr;
    if (refused == nullptr) return {table, {}};
    dlclose(module);
    return {nullptr, path + refused};
  }
  std::string where;
  for (const std::string& folder : folders) where += (where.empty() ? "" : " or ") + folder;
  return {nullptr, std::string(kModuleFile) + " is not in " + (where.empty() ? "any folder" : where)};
}

std::vector<std::string> ModuleFolders() {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  std::string folder(exe, static_cast<std::size_t>(n));
  folder.erase(folder.find_last_of('/'));
  return {folder, folder + "/" + VORLISK_FM_INSTALLED};
}

namespace {
const Loaded& Module() {
  static const Loaded loaded = LoadFrom(ModuleFolders());
  return loaded;
}
}  // namespace

const VorliskFm* Synthesis() { return Module().table; }
std::string Unavailable() { return Module().why; }

}  // namespace fm
