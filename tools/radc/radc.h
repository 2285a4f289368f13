// Score compiler: turns a readable tune score into a RAD version 1 module
// and the tune's menu label. The score format is described in
// assets/tunes/README.md.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace radc {

// A fault in a score, pinned to the line that shows it.
class CompileError : public std::runtime_error {
 public:
  CompileError(std::string file, int line, const std::string& message);
  const std::string& file() const { return file_; }
  int line() const { return line_; }
  const std::string& message() const { return message_; }

 private:
  std::string file_;
  int line_;
  std::string message_;
};

struct Compiled {
  std::vector<std::uint8_t> module;  // the .rad file
  std::vector<std::uint8_t> label;   // code page 437 menu label
  // Seconds from the start until play re-enters an order position it has
  // already played, worked out from the order list, breaks and speeds.
  double seconds = 0;
};

// Throws CompileError. `file` only names the source in messages.
Compiled Compile(std::string_view source, const std::string& file);

// Reads a module back against the format's rules. Returns "" when it is
// well formed, else what is wrong and at which byte.
std::string CheckModule(std::span<const std::uint8_t> module);

}  // namespace radc
