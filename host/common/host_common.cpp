#include "host/common/host_common.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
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

std::optional<std::uint64_t> RetracePacer::Latest(std::uint64_t t) const {
  const std::uint64_t ended = pc::RetracesEndedBy(t);
  if (ended == 0 || ended - 1 < next_) return std::nullopt;
  return ended - 1;
}

void WriteStandardError(std::string_view text) {
  // A reader that has gone must not turn the exit code into SIGPIPE.
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &old);
  std::fflush(stderr);
  while (!text.empty()) {
    const ssize_t w = ::write(STDERR_FILENO, text.data(), text.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    text.remove_prefix(static_cast<std::size_t>(w));
  }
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
      ours.sa_flags = SA_RESETHAND;
      installed_[i] = ::sigaction(kEndings[i], &ours, nullptr) == 0;
    }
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
  }
  EndingGuard(const EndingGuard&) = delete;
  EndingGuard& operator=(const EndingGuard&) = delete;

 private:
  bool installed_[std::size(kEndings)] = {};
  struct sigaction oldFileSize_ {};
};

}  // namespace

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
  if (giveBack) giveBack(!failure.empty());
  // The program writes code page 437; line ends and tabs stay what they are.
  std::string err;
  for (const char c : machine.StandardError()) {
    if (c == '\n' || c == '\r' || c == '\t') err += c;
    else err += pc::ToUtf8(std::string_view(&c, 1));
  }
  // The program reports a failed file by its DOS number; the host's words
  // say why.
  if (code != 0 && failure.empty() && !machine.FileFailure().empty())
    err += "vorlisk2: " + pc::ToUtf8(machine.FileFailure()) + "\n";
  if (!failure.empty()) err += "vorlisk2: " + failure + "\n";
  WriteStandardError(err);
  return code;
}

}  // namespace host
