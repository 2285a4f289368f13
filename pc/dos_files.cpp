#include "pc/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>

#include "pc/cp437.h"
#include "pc/ending_signals.h"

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

constexpr std::string_view kTemporaryPrefix = ".vorlisk2-";
constexpr char kTemporaryChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string TemporaryName() {
  static std::mt19937_64 rng{std::random_device{}()};
  std::string s(kTemporaryPrefix);
  for (int i = 0; i < 8; ++i) s += kTemporaryChars[rng() % (sizeof kTemporaryChars - 1)];
  return s;
}

// The page's folder has no other writer: its temporaries go at its load.
[[maybe_unused]] bool IsTemporaryName(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + 8 || !name.starts_with(kTemporaryPrefix)) return false;
  for (const char c : name.substr(kTemporaryPrefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Renames from to to unless something has that name: 0, EEXIST or the
// errno of the failure.
int RenameWithoutReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef __EMSCRIPTEN__
  // One program per page: nothing takes the name between the look and the
  // rename.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
#else
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // Where the file system cannot do that: a second name, refused where the
  // name is taken; then the first one goes.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
#endif
}

// A save holds a lock on its new file from its create to its rename, so
// that a later save can tell a temporary left by a process that was killed
// (nobody holds it) from one that is being written. True when held, or
// where the file system has no such locks (there nobody can take one).
bool Hold(int fd) {
#ifdef __EMSCRIPTEN__
  (void)fd;  // one program per page; the page removes what a closed page left
  return true;
#else
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EINTR) return errno != EWOULDBLOCK;
  }
#endif
}

// Removes the temporaries in folder that no save holds: this user's plain
// files of that pattern whose lock can be taken. What cannot be opened or
// locked stays.
void RemoveLeftTemporaries(const std::filesystem::path& folder) {
#ifndef __EMSCRIPTEN__
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dfd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    if (!IsTemporaryName(e->d_name)) continue;
    const int fd = ::openat(dfd, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // Locked, the name cannot be this file's and another's: a new
      // temporary never takes a name that is there.
      ::unlinkat(dfd, e->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
#else
  (void)folder;
#endif
}

std::filesystem::path FolderOf(const std::filesystem::path& target) {
  return target.parent_path().empty() ? "." : target.parent_path();
}

// The names new files have before they are in place, for a signal handler
// to remove: a slot's path is written while nobody reads it, and only then
// is the slot marked live.
struct PendingName {
  std::atomic<bool> taken{false};
  std::atomic<bool> live{false};
  char path[PATH_MAX] = {};
};
static_assert(std::atomic<bool>::is_always_lock_free);
// As many as a machine holds open at once; set up at compile time, so the
// table costs no memory until a save uses a slot.
constinit PendingName gPending[DosFiles::kHandles];

// Notes a name made just now; -1 when it cannot be (then only the process's
// own ending may leave it behind).
int Note(const std::filesystem::path& name) {
  std::error_code ec;
  const std::string path = std::filesystem::absolute(name, ec).native();
  if (ec || path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < static_cast<int>(std::size(gPending)); ++i) {
    PendingName& p = gPending[i];
    if (p.taken.exchange(true)) continue;
    std::memcpy(p.path, path.c_str(), path.size() + 1);
    p.live = true;
    return i;
  }
  return -1;
}

void Forget(int& slot) {
  if (slot < 0) return;
  gPending[slot].live = false;
  gPending[slot].taken = false;
  slot = -1;
}

// An unnamed file is linked in through its descriptor's name in /proc.
std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

void AbandonUnfinishedSaves() {
  const int savedErrno = errno;
  for (PendingName& p : gPending)
    if (p.live) ::unlink(p.path);
  errno = savedErrno;
}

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
  lastFailedName_ = name;
  lastErrno_ = hostErrno;
  return {false, DosErrorOf(hostErrno)};
}

void DosFiles::Drop(OpenFile& f) {
  if (f.fd >= 0) ::close(f.fd);
  if (!f.temporary.empty()) ::unlink(f.temporary.c_str());
  Forget(f.pending);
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

// 0, or the errno of a flush that failed. A file system with nothing to
// flush says so with EINVAL or ENOTSUP; a signal only interrupts the wait.
int DosFiles::Flush(int fd, Step step) {
  for (;;) {
    int e = Injected(step);
    if (e == 0 && ::fsync(fd) != 0) e = errno;
    if (e == EINTR) continue;
#if defined(EOPNOTSUPP) && EOPNOTSUPP != ENOTSUP
    if (e == EOPNOTSUPP) return 0;
#endif
    if (e == EINVAL || e == ENOTSUP) return 0;
    return e;
  }
}

// 0, or the errno of a flush of the folder, which keeps the new name. A
// folder this process may not read is left as it is: it has no descriptor
// to flush.
int DosFiles::FlushFolder(const std::filesystem::path& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return 0;
  const int e = Flush(dir, Step::Folder);
  ::close(dir);
  return e;
}

// A file without a name until the close links it in, so that nothing of it
// outlives a process that ends before (even by SIGKILL). False where the
// kernel or the file system has none such.
bool DosFiles::OpenUnnamed(OpenFile& f, const std::filesystem::path& folder) {
#ifdef O_TMPFILE
  if (Injected(Step::Unnamed) != 0) return false;
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return false;  // the named way meets the real failure, if any
  struct stat st {};
  // No /proc: it could never be linked in. Held before it has a name.
  if (::lstat(ProcPath(fd).c_str(), &st) != 0 || !Hold(fd)) {
    ::close(fd);
    return false;
  }
  f.fd = fd;
  f.unnamed = true;
  return true;
#else
  (void)f;
  (void)folder;
  return false;
#endif
}

// 0, or the errno of the failed create of a named temporary.
int DosFiles::OpenNamed(OpenFile& f, const std::filesystem::path& folder) {
  // The endings are held off while a name is made and noted, or a new file
  // put in place, so a handler on this thread never runs between the two.
  const EndingsHeld held;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path candidate = folder / TemporaryName();
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Until it is held, another save may take it for one left behind and
      // remove it: then it is no longer what the name says, and another
      // name is taken.
      struct stat mine {}, named {};
      if (!Hold(fd) || ::fstat(fd, &mine) != 0 || ::stat(candidate.c_str(), &named) != 0 ||
          mine.st_ino != named.st_ino || mine.st_dev != named.st_dev) {
        ::close(fd);
        continue;
      }
      f.fd = fd;
      f.temporary = candidate;
      f.pending = Note(candidate);
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// The flushed file under the target's name: 0, or the errno of the failed
// step and its verb. An unnamed file with no earlier file to replace is
// linked in at once; otherwise it gets a temporary name for the one rename.
int DosFiles::PutInPlace(OpenFile& f, std::string_view& verb) {
  // The endings are held off while a name is made and noted, or a new file
  // put in place, so a handler on this thread never runs between the two.
  const EndingsHeld held;
  verb = "replace";
  if (f.unnamed) {
    const std::string proc = ProcPath(f.fd);
    auto link = [&](const std::filesystem::path& to) {
      const int e = Injected(Step::Link);
      if (e != 0) return e;
      return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    };
    if (!f.replaces) {
      const int e = link(f.target);
      if (e != EEXIST || !f.mayReplace) {
        if (e != 0) verb = "create";
        return e;
      }
      // Something took the name meanwhile: it is replaced as an earlier file.
    }
    int e = EEXIST;
    for (int attempt = 0; attempt < 16 && e == EEXIST; ++attempt) {
      const std::filesystem::path candidate = FolderOf(f.target) / TemporaryName();
      e = link(candidate);
      if (e == 0) {
        f.temporary = candidate;
        f.pending = Note(candidate);
      }
    }
    if (e != 0) return e;
  }
  int e = Injected(Step::Rename);
  if (e == 0 && f.mayReplace && ::rename(f.temporary.c_str(), f.target.c_str()) != 0) e = errno;
  if (e == 0 && !f.mayReplace) e = RenameWithoutReplacing(f.temporary, f.target);
  if (e != 0) return e;  // the temporary goes with the handle
  f.temporary.clear();
  Forget(f.pending);
  return 0;
}

DosFiles::Result DosFiles::Create(std::string_view cp437Name) { return Open(cp437Name, true); }
DosFiles::Result DosFiles::CreateNew(std::string_view cp437Name) { return Open(cp437Name, false); }

DosFiles::Result DosFiles::Open(std::string_view cp437Name, bool mayReplace) {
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
  f.mayReplace = mayReplace;
  struct stat own {};
  f.replaces = ::lstat(f.target.c_str(), &own) == 0;
  if (f.replaces && !mayReplace) return Fail("create", name, EEXIST);
  // Replacing a folder or a read-only file is refused as DOS refuses it,
  // although a rename would go through.
  struct stat st {};
  const bool exists = ::stat(f.target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return Fail("create", name, errno);
  if (exists && S_ISDIR(st.st_mode)) return Fail("create", name, EISDIR);
  if (exists && ::access(f.target.c_str(), W_OK) != 0) return Fail("create", name, errno);
  // A replaced file keeps the read and write bits its owner gave it; only a
  // plain file has any to give. What a link points at (a program's setuid
  // bits, a device) stays out of the new file, which then gets 0666 less
  // the umask like any new file.
  const bool plain = f.replaces && S_ISREG(own.st_mode);

  const std::filesystem::path folder = FolderOf(f.target);
  RemoveLeftTemporaries(folder);
  if (!OpenUnnamed(f, folder))
    if (const int e = OpenNamed(f, folder)) return Fail("create", name, e);
  if (plain) {
    int e = Injected(Step::Mode);
    if (e == 0 && ::fchmod(f.fd, own.st_mode & 0666) != 0) e = errno;
    if (e != 0) {
      Drop(f);
      return Fail("create", name, e);
    }
  }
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
  if (const int e = Flush(f->fd)) return Break(*f, "flush", e);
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
  if (const int e = Flush(f->fd)) return failed("flush", e);
  std::string_view verb;
  if (f->unnamed) {
    // Its descriptor is all there is of it until it is linked in, so it
    // closes after; once flushed, nothing is left for that close to fail.
    if (const int e = Injected(Step::Close)) return failed("close", e);
    if (const int e = PutInPlace(*f, verb)) return failed(verb, e);
    ::close(f->fd);
    f->fd = -1;
  } else {
    int e = Injected(Step::Close);
    const int fd = f->fd;
    // The lock goes with the last descriptor: a second one holds the
    // temporary through the rename.
    const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    f->fd = -1;
    if (::close(fd) != 0 && e == 0) e = errno;
    const int e2 = e == 0 ? PutInPlace(*f, verb) : 0;
    if (held >= 0) ::close(held);
    if (e != 0) return failed("close", e);
    if (e2 != 0) return failed(verb, e2);
  }
  // The new name itself reaches the disk with its folder (in the page, this
  // is what stores it): until then the save is not done.
  const int e = FlushFolder(FolderOf(f->target));
  *f = OpenFile{};
  if (e != 0) return Fail("flush the folder of", name, e);
  return {true, 0};
}

void DosFiles::AbandonAll() {
  for (OpenFile& f : open_) Drop(f);
}

}  // namespace pc
