#include "host/sdl/compose_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace host::sdl {

namespace {

bool Given(const char* v) { return v != nullptr && *v != '\0'; }

// Each missing folder of an absolute path, made private to the user.
bool MakeFolders(const std::string& path) {
  for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) break;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace

std::optional<std::string> ComposeCacheFolder(const ComposeCacheEnv& env) {
  if (env.root || Given(env.xcomposecache) || env.homeHasOwnCache) return std::nullopt;
  std::string base;
  if (Given(env.xdgCacheHome) && env.xdgCacheHome[0] == '/') base = env.xdgCacheHome;
  else if (Given(env.home) && env.home[0] == '/') base = std::string(env.home) + "/.cache";
  else return std::nullopt;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base + "/vorlisk2/compose";
}

void UseComposeCache() {
  ComposeCacheEnv env;
  env.xcomposecache = std::getenv("XCOMPOSECACHE");
  env.home = std::getenv("HOME");
  env.xdgCacheHome = std::getenv("XDG_CACHE_HOME");
  env.root = ::geteuid() == 0;
  if (Given(env.home)) env.homeHasOwnCache = ::access((std::string(env.home) + "/.compose-cache").c_str(), F_OK) == 0;
  const std::optional<std::string> folder = ComposeCacheFolder(env);
  if (folder && MakeFolders(*folder)) ::setenv("XCOMPOSECACHE", folder->c_str(), 0);
}

}  // namespace host::sdl
