#include "pc/dos_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "pc/cp437.h"

namespace pc {

std::uint16_t DosErrorOf(int hostErrno) {
  switch (hostErrno) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos_error::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
      return dos_error::kAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos_error::kDiskWriteError;
    default:
      return dos_error::kWriteFault;
  }
}

namespace {

// The host path for a DOS name, or an errno when it would leave the root.
int HostPathOf(std::string_view cp437Name, std::filesystem::path& out) {
  if (cp437Name.empty()) return ENOENT;
  std::string utf8;
  for (const char c : cp437Name) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x20) return ENOENT;  // DOS takes no control characters in a name
    if (c == '\\') utf8 += '/';
    else AppendUtf8(utf8, kCp437[b]);
  }
  if (utf8.front() == '/' || (cp437Name.size() >= 2 && cp437Name[1] == ':')) return ENOENT;
  const std::filesystem::path p(utf8);
  for (const auto& part : p)
    if (part == "..") return ENOENT;
  out = p;
  return 0;
}

std::string TemporaryName() {
  static std::mt19937_64 rng{std::random_device{}()};
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s = ".vorlisk2-";
  for (int i = 0; i < 8; ++i) s += kChars[rng() % (sizeof kChars - 1)];
  return s;
}

}  // namespace

DosFiles::DosFiles() = default;
DosFiles::~DosFiles() { AbandonAll(); }

DosFiles::OpenFile* DosFiles::Find(std::uint16_t handle) {
  if (handle < kFirstFileHandle || handle >= kHandles) return nullptr;
  OpenFile& f = open_[handle];
  return f.fd >= 0 || f.failed ? &f : nullptr;
}

int DosFiles::Injected(Step step) {
  int& e = injected_[static_cast<std::size_t>(step)];
  const int v = e;
  e = 0;
  return v;
}

void DosFiles::FailNext(Step step, int hostErrno) { injected_[static_cast<std::size_t>(step)] = hostErrno; }

DosFiles::Result DosFiles::Fail(std::string_view verb, const std::string& name, int hostErrno) {
  lastFailure_ = "cannot " + std::string(verb) + " " + name + ": " + std::strerror(hostErrno);
  return {false, DosErrorOf(hostErrno)};
}

void DosFiles::Drop(OpenFile& f) {
  if (f.fd >= 0) ::close(f.fd);
  if (!f.temporary.empty()) ::unlink(f.temporary.c_str());
  f = OpenFile{};
}

DosFiles::Result DosFiles::Break(OpenFile& f, std::string_view verb, int hostErrno) {
  const Result r = Fail(verb, f.name, hostErrno);
  std::string name = std::move(f.name);
  Drop(f);
  f.failed = true;
  f.name = std::move(name);
  return r;
}

DosFiles::Result DosFiles::Create(std::string_view cp437Name) {
  const std::string name(cp437Name);
  std::filesystem::path relative;
  if (const int e = HostPathOf(cp437Name, relative)) return Fail("create", name, e);
  if (const int e = Injected(Step::Create)) return Fail("create", name, e);

  int handle = -1;
  for (int h = kFirstFileHandle; h < kHandles && handle < 0; ++h)
    if (open_[static_cast<std::size_t>(h)].fd < 0 && !open_[static_cast<std::size_t>(h)].failed) handle = h;
  if (handle < 0) return Fail("create", name, EMFILE);

  OpenFile f;
  f.name = name;
  f.target = root_ / relative;
  // Replacing a folder or a read-only file is refused as DOS refuses it,
  // although a rename would go through.
  struct stat st {};
  const bool exists = ::stat(f.target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return Fail("create", name, errno);
  if (exists && S_ISDIR(st.st_mode)) return Fail("create", name, EISDIR);
  if (exists && ::access(f.target.c_str(), W_OK) != 0) return Fail("create", name, errno);

  const std::filesystem::path folder = f.target.parent_path().empty() ? "." : f.target.parent_path();
  for (int attempt = 0; attempt < 16 && f.fd < 0; ++attempt) {
    f.temporary = folder / TemporaryName();
    f.fd = ::open(f.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (f.fd < 0 && errno != EEXIST) break;
  }
  if (f.fd < 0) {
    const int e = errno;
    f.temporary.clear();
    return Fail("create", name, e);
  }
  // A replaced file keeps the permissions its owner gave it.
  if (exists) ::fchmod(f.fd, st.st_mode & 07777);
  open_[static_cast<std::size_t>(handle)] = std::move(f);
  return {true, static_cast<std::uint16_t>(handle)};
}

DosFiles::Result DosFiles::Write(std::uint16_t handle, const std::uint8_t* data, std::uint16_t count) {
  OpenFile* f = Find(handle);
  if (f == nullptr) return {false, dos_error::kInvalidHandle};
  if (f->failed) return Fail("write", f->name, EIO);
  auto failed = [&](int e) { return Break(*f, "write", e); };
  if (const int e = Injected(Step::Write)) return failed(e);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t w = ::write(f->fd, data + done, count - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return failed(errno);
    }
    if (w == 0) return failed(ENOSPC);
    done += static_cast<std::size_t>(w);
  }
  return {true, count};
}

DosFiles::Result DosFiles::Commit(std::uint16_t handle) {
  OpenFile* f = Find(handle);
  if (f == nullptr) return {false, dos_error::kInvalidHandle};
  if (f->failed) return Fail("flush", f->name, EIO);
  int e = Injected(Step::Flush);
  if (e == 0 && ::fsync(f->fd) != 0) e = errno;
  if (e != 0) return Break(*f, "flush", e);
  return {true, 0};
}

DosFiles::Result DosFiles::Close(std::uint16_t handle) {
  if (handle < kFirstFileHandle) return {true, 0};  // the standard devices stay
  OpenFile* f = Find(handle);
  if (f == nullptr) return {false, dos_error::kInvalidHandle};
  if (f->failed) {
    *f = OpenFile{};  // the failure was reported by the write
    return {true, 0};
  }
  const std::string name = f->name;
  auto failed = [&](std::string_view verb, int e) {
    const Result r = Fail(verb, name, e);
    Drop(*f);
    return r;
  };
  int e = Injected(Step::Flush);
  if (e == 0 && ::fsync(f->fd) != 0) e = errno;
  if (e != 0) return failed("flush", e);
  e = Injected(Step::Close);
  const int fd = f->fd;
  f->fd = -1;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e != 0) return failed("close", e);
  e = Injected(Step::Rename);
  if (e == 0 && ::rename(f->temporary.c_str(), f->target.c_str()) != 0) e = errno;
  if (e != 0) return failed("replace", e);
  // The rename itself reaches the disk with its folder.
  const std::filesystem::path folder = f->target.parent_path().empty() ? "." : f->target.parent_path();
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  *f = OpenFile{};
  return {true, 0};
}

void DosFiles::AbandonAll() {
  for (OpenFile& f : open_) Drop(f);
}

}  // namespace pc
