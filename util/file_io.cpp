#include "util/file_io.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace util {

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& out) {
  std::string s;
  if (!ReadFile(path, s)) return false;
  out.assign(s.begin(), s.end());
  return true;
}

bool ReadExactly(const std::string& path, void* out, std::size_t size, std::string& error) {
  std::string data;
  if (!ReadFile(path, data)) {
    error = "cannot read " + path;
    return false;
  }
  if (data.size() != size) {
    error = path + ": " + std::to_string(data.size()) + " bytes, expected " + std::to_string(size);
    return false;
  }
  std::copy(data.begin(), data.end(), static_cast<char*>(out));
  return true;
}

// Writes through a temporary, so a failed run never leaves a half file that
// the build would take as up to date.
bool WriteFile(const std::string& path, const void* data, std::size_t size) {
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
      std::filesystem::remove(tmp);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

}  // namespace util
