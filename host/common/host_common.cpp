#include "host/common/host_common.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

#include "pc/cp437.h"

namespace host {

std::uint64_t MonotonicUs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

namespace {
const std::uint64_t kProcessStartUs = MonotonicUs();
}  // namespace

std::uint64_t ProcessStartUs() { return kProcessStartUs; }

pc::Date LocalDate() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return pc::Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday};
}

namespace {
constexpr int kStopSliceMs = 100;
}  // namespace

std::optional<std::uint64_t> RetracePacer::Latest(std::uint64_t t) const {
  const std::uint64_t ended = pc::RetracesEndedBy(t);
  // Frames count from 0, so five ended retraces make frame 4 the latest. Zero is tested first
  // because the unsigned subtraction would wrap.
  if (ended == 0 || ended - 1 < next_) return std::nullopt;
  return ended - 1;
}

std::size_t WriteAll(int fd, const void* data, std::size_t size, int waitMs, bool (*stop)()) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  auto stopped = [stop] { return stop != nullptr && stop(); };
  while (done < size) {
    const ssize_t w = ::write(fd, p + done, size - done);
    if (w > 0) {
      // Cut short by a signal, perhaps.
      done += static_cast<std::size_t>(w);
      if (done < size && stopped()) break;
      continue;
    }
    if (w < 0 && errno == EINTR) {
      if (stopped()) break;
      continue;
    }
    if (w == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || stopped()) break;
    // In slices: a stop that comes just before the wait is seen after one.
    int left = stop != nullptr ? kStopSliceMs : -1;
    if (waitMs >= 0) {
      timespec now{};
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      const long long spent = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1'000'000;
      if (spent >= waitMs) break;
      const int rest = static_cast<int>(waitMs - spent);
      left = left < 0 || rest < left ? rest : left;
    }
    pollfd pf{fd, POLLOUT, 0};
    ::poll(&pf, 1, left);
  }
  return done;
}

#ifndef __EMSCRIPTEN__
namespace {

// One for the process: only the system thread takes the signals that need it.
alignas(16) char gSignalStack[64 * 1024];
stack_t gStackBefore{};
bool gStackOurs = false;

}  // namespace
#endif

bool UseSignalStack() {
#ifdef __EMSCRIPTEN__
  return false;  // no signal is delivered on a stack of its own there
#else
  stack_t now{};
  if (gStackOurs || ::sigaltstack(nullptr, &now) != 0 || (now.ss_flags & SS_DISABLE) == 0) return false;
  stack_t ours{};
  ours.ss_sp = gSignalStack;
  ours.ss_size = sizeof gSignalStack;
  if (::sigaltstack(&ours, &gStackBefore) != 0) return false;
  gStackOurs = true;
  return true;
#endif
}

void PutBackSignalStack() {
#ifndef __EMSCRIPTEN__
  if (!gStackOurs) return;
  ::sigaltstack(&gStackBefore, nullptr);
  gStackOurs = false;
#endif
}

void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one, the lower ones being open.
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

void WriteStandardError(std::string_view text) {
  // A reader that has gone must not turn the exit code into SIGPIPE.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &old);
  std::fflush(stderr);
  WriteAll(STDERR_FILENO, text.data(), text.size());
  ::sigaction(SIGPIPE, &old, nullptr);
}

bool WriteStandardOutput(std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

namespace {

constexpr auto& kEndings = kEndingSignals;

void OnEnding(int sig) {
  pc::AbandonUnfinishedSaves();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// While the program runs, an ending the host does not handle itself first
// removes what an unfinished save has made, then ends the process as it
// would have anyway. A host's own handlers call pc::AbandonUnfinishedSaves.
class EndingGuard {
 public:
  EndingGuard() {
    for (std::size_t i = 0; i < std::size(kEndings); ++i) {
      struct sigaction now {};
      if (::sigaction(kEndings[i], nullptr, &now) != 0 || now.sa_handler != SIG_DFL ||
          (now.sa_flags & SA_SIGINFO) != 0)
        continue;
      struct sigaction ours {};
      ours.sa_handler = OnEnding;
      sigemptyset(&ours.sa_mask);
      ours.sa_flags = SA_RESETHAND | SA_ONSTACK;
      installed_[i] = ::sigaction(kEndings[i], &ours, nullptr) == 0;
    }
    stack_ = UseSignalStack();
    // A write past the file size limit then fails with EFBIG, which the DOS
    // services answer as a full disk, instead of ending the process.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &oldFileSize_);
  }
  ~EndingGuard() {
    for (std::size_t i = 0; i < std::size(kEndings); ++i) {
      struct sigaction now {};
      if (installed_[i] && ::sigaction(kEndings[i], nullptr, &now) == 0 && now.sa_handler == OnEnding)
        ::signal(kEndings[i], SIG_DFL);
    }
    ::sigaction(SIGXFSZ, &oldFileSize_, nullptr);
    if (stack_) PutBackSignalStack();
  }
  EndingGuard(const EndingGuard&) = delete;
  EndingGuard& operator=(const EndingGuard&) = delete;

 private:
  bool installed_[std::size(kEndings)] = {};
  bool stack_ = false;
  struct sigaction oldFileSize_ {};
};

}  // namespace

std::filesystem::path UserDataFolder() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is to be ignored.
  if (data != nullptr && data[0] == '/') return std::filesystem::path(data) / "vorlisk2";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::filesystem::path(home) / ".local/share/vorlisk2";
  return {};
}

namespace {

KeepElsewhere gKeep;
RefusedSave gRefusedContents;

// Makes the folder and the ones above it that are missing, private to the
// user as data folders are; 0 or the errno.
int MakeFolders(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (folder.has_parent_path() && folder.parent_path() != folder)
    if (const int e = MakeFolders(folder.parent_path())) return e;
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
}

// "NAME.APP" as "NAME-n.APP": the n-th name tried after the first.
std::string Numbered(const std::string& name, int n) {
  if (n == 1) return name;
  const std::size_t dot = name.rfind('.');
  const std::size_t cut = dot == std::string::npos || dot == 0 ? name.size() : dot;
  return name.substr(0, cut) + "-" + std::to_string(n) + name.substr(cut);
}

// Writes what the refused save would have written into folder, as the
// machine writes any file (whole, flushed, no earlier file touched); the
// line for standard error.
std::string KeepInFolder(const std::filesystem::path& keepFolder, const std::string& name,
                         const std::string& contents) {
  const std::string folder = keepFolder.string();
  if (const int e = MakeFolders(keepFolder))
    return "vorlisk2: cannot keep the application in " + folder + ": " + std::strerror(e) + "\n";
  pc::DosFiles files;
  files.SetRoot(keepFolder);
  for (int n = 1; n <= 100; ++n) {
    const std::string candidate = Numbered(name, n);
    auto failed = [&] {
      return "vorlisk2: cannot keep the application in " + folder + ": " + pc::ToUtf8(files.LastFailure()) + "\n";
    };
    const pc::DosFiles::Result c = files.CreateNew(candidate);
    if (!c.ok && files.LastErrno() == EEXIST) continue;
    if (!c.ok) return failed();
    bool ok = true;
    for (std::size_t done = 0; ok && done < contents.size();) {
      const std::size_t piece = std::min<std::size_t>(contents.size() - done, 0x8000);
      ok = files.Write(c.value, reinterpret_cast<const std::uint8_t*>(contents.data() + done),
                       static_cast<std::uint16_t>(piece))
               .ok;
      done += piece;
    }
    const bool closed = files.Close(c.value).ok;
    if (ok && closed) return "vorlisk2: the application is kept in " + (keepFolder / pc::ToUtf8(candidate)).string() + "\n";
    if (files.LastErrno() == EEXIST) continue;  // the name was taken meanwhile
    return failed();
  }
  return "vorlisk2: cannot keep the application in " + folder + ": " + std::strerror(EEXIST) + "\n";
}

// Keeps what the refused save would have written, where the program's main
// said; the line for standard error.
std::string KeepRefused(pc::Machine& machine) {
  if (!gKeep || !gRefusedContents) return {};
  const std::string& name = machine.Files().LastFailedName();
  const std::optional<std::string> bytes = gRefusedContents(name);
  return bytes ? gKeep(name, *bytes) : std::string();
}

}  // namespace

void KeepRefusedSaves(std::filesystem::path folder, RefusedSave contents) {
  KeepElsewhere inFolder;
  if (!folder.empty())
    inFolder = [folder = std::move(folder)](std::string_view name, const std::string& bytes) {
      return KeepInFolder(folder, std::string(name), bytes);
    };
  KeepRefusedSavesBy(std::move(inFolder), std::move(contents));
}

void KeepRefusedSavesBy(KeepElsewhere keep, RefusedSave contents) {
  gKeep = std::move(keep);
  gRefusedContents = std::move(contents);
}

int RunOnHost(pc::Machine& machine, const std::function<void()>& entry,
              const std::function<void(bool runFailed)>& giveBack) {
  int code = 0;
  std::string failure;
  try {
    EndingGuard guard;
    code = pc::RunProgram(machine, entry);
  } catch (const std::exception& e) {
    failure = e.what();
    if (failure.empty()) failure = "the run failed";
    code = 70;
  }
  // What the program failed to save is kept first, whatever comes after.
  const bool fileFailed = code != 0 && failure.empty() && !machine.FileFailure().empty();
  const std::string kept = fileFailed ? KeepRefused(machine) : std::string();
  if (giveBack) giveBack(!failure.empty());
  // The program writes code page 437; line ends and tabs stay what they are.
  std::string err;
  for (const char c : machine.StandardError()) {
    if (c == '\n' || c == '\r' || c == '\t') err += c;
    else err += pc::ToUtf8(std::string_view(&c, 1));
  }
  // The program reports a failed file by its DOS number; the host's words
  // say why.
  if (fileFailed) err += "vorlisk2: " + pc::ToUtf8(machine.FileFailure()) + "\n" + kept;
  if (!failure.empty()) err += "vorlisk2: " + failure + "\n";
  WriteStandardError(err);
  return code;
}

}  // namespace host
