// Whole files in and out, for the command-line tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace util {

bool ReadFile(const std::string& path, std::string& out);
bool ReadFile(const std::string& path, std::vector<std::uint8_t>& out);
// Reads a file that must be exactly size bytes long into out; otherwise says
// why in error.
bool ReadExactly(const std::string& path, void* out, std::size_t size, std::string& error);
// As ReplaceFile, without the reason.
bool WriteFile(const std::string& path, const void* data, std::size_t size);
inline bool WriteFile(const std::string& path, std::string_view data) { return WriteFile(path, data.data(), data.size()); }
inline bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& data) {
  return WriteFile(path, data.data(), data.size());
}

// Puts data under path whole or not at all: written beside it under a name
// of its own, then renamed over it, so a reader never sees half of it and a
// failure leaves an earlier file as it was. A target that is there and is
// not a plain file (a FIFO, a device, a folder) is refused before anything
// is opened, so nothing waits for a reader. False with the reason in why.
bool ReplaceFile(const std::string& path, const void* data, std::size_t size, std::string& why);

}  // namespace util
