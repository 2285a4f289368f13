// A key script in words, for running the program headless from a shell:
// "space, down, enter, wait:500, text:ab, ctrl-y, alt-h, f1, break".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/keys.h"

namespace host {

struct ScriptStep {
  enum Kind { Key, Wait, Shot } kind = Key;
  pc::KeyEvent key{};
  unsigned ms = 0;        // Wait
  std::string path;       // Shot: write the screen here once the steps before it are read
};

// Parses a script; on an unknown word, returns nothing and names it in error.
std::optional<std::vector<ScriptStep>> ParseScript(std::string_view text, std::string& error);

}  // namespace host
