// Where libX11 may keep the parsed compose table of the locale. Opening the
// X input method (SDL's video does, for dead keys and compose sequences)
// parses the whole table, about half of the time video takes to start; with
// a cache folder libX11 writes the parsed table once and maps it from then
// on. It uses one only where XCOMPOSECACHE names it or ~/.compose-cache
// exists, and never for root.
#pragma once

#include <optional>
#include <string>

namespace host::sdl {

struct ComposeCacheEnv {
  const char* xcomposecache = nullptr;  // XCOMPOSECACHE
  const char* home = nullptr;           // HOME
  const char* xdgCacheHome = nullptr;   // XDG_CACHE_HOME
  bool root = false;
  bool homeHasOwnCache = false;  // ~/.compose-cache exists
};

// The folder to give libX11, or nothing where it has one already or would
// use none.
std::optional<std::string> ComposeCacheFolder(const ComposeCacheEnv& env);

// Makes that folder (mode 0700) and names it in XCOMPOSECACHE, before video
// starts; quietly does nothing where it cannot.
void UseComposeCache();

}  // namespace host::sdl
