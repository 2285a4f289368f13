#include "host/sdl/compose_cache.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using host::sdl::ComposeCacheEnv;
using host::sdl::ComposeCacheFolder;

TEST(ComposeCache, AFolderOfOursOnlyWhereLibX11WouldUseNoneOtherwise) {
  struct Case {
    const char* what;
    ComposeCacheEnv env;
    std::optional<std::string> folder;
  } cases[] = {
      {"the user's cache folder", {nullptr, "/home/ada", nullptr, false, false}, "/home/ada/.cache/vorlisk2/compose"},
      {"XDG_CACHE_HOME counts first", {nullptr, "/home/ada", "/var/tmp/ada-cache/", false, false},
       "/var/tmp/ada-cache/vorlisk2/compose"},
      {"a relative XDG_CACHE_HOME is ignored", {nullptr, "/home/ada", "cache", false, false},
       "/home/ada/.cache/vorlisk2/compose"},
      {"the user named one", {"/tmp/mine", "/home/ada", nullptr, false, false}, std::nullopt},
      {"an empty XCOMPOSECACHE names none", {"", "/home/ada", nullptr, false, false},
       "/home/ada/.cache/vorlisk2/compose"},
      {"the user keeps ~/.compose-cache", {nullptr, "/home/ada", nullptr, false, true}, std::nullopt},
      {"libX11 writes none for root", {nullptr, "/root", nullptr, true, false}, std::nullopt},
      {"no home", {nullptr, nullptr, nullptr, false, false}, std::nullopt},
      {"a relative home", {nullptr, "ada", nullptr, false, false}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ComposeCacheFolder(c.env), c.folder) << c.what;
}

}  // namespace
