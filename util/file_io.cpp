#include "util/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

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

bool ReplaceFile(const std::string& path, const void* data, std::size_t size, std::string& why) {
  auto failed = [&](int e) {
    why = std::strerror(e);
    return false;
  };
  // Through a symbolic link, the file it names is the one replaced.
  std::string target = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, ec);
    if (ec) return failed(ec.value());
    target = real.string();
  }
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return failed(errno);
  if (exists && !S_ISREG(st.st_mode)) {
    why = "not a regular file";
    return false;
  }
  const std::filesystem::path folder = std::filesystem::path(target).parent_path();
  const std::string base = std::filesystem::path(target).filename().string();
  std::random_device seed;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = (folder / ("." + base + "." + std::to_string(seed() % 1000000000u) + ".tmp")).string();
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) return failed(errno);
  }
  if (fd < 0) return failed(EEXIST);
  int e = 0;
  // A replaced file keeps its read and write bits.
  if (exists && ::fchmod(fd, st.st_mode & 0666) != 0) e = errno;
  const char* p = static_cast<const char*>(data);
  for (std::size_t done = 0; e == 0 && done < size;) {
    const ssize_t w = ::write(fd, p + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) e = errno;
    else if (w == 0) e = ENOSPC;
    else done += static_cast<std::size_t>(w);
  }
  if (e == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP) e = errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) e = errno;
  if (e != 0) {
    ::unlink(temporary.c_str());
    return failed(e);
  }
  return true;
}

// A failed run never leaves a half file that the build would take as up to
// date.
bool WriteFile(const std::string& path, const void* data, std::size_t size) {
  std::string why;
  return ReplaceFile(path, data, size, why);
}

}  // namespace util
