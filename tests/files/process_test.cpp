// The real vorlisk2-headless as a process: its save held in the flush by
// strace and ended from outside by each signal and by kill -9, in a folder
// on a tmpfs; and a failed save whose report meets a standard error with no
// reader. Each time the earlier file stays byte for byte, nothing else is
// left, and the process ends the way it was ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "files_fixture.h"
#include "tests/support/child_process.h"

namespace {

using files_test::Folder;

// Up to the save of "Zed", "XX" as an ANSI artist, with time for the fades.
constexpr const char* kToTheSave =
    "space, wait:5000, down, enter, wait:1500, enter, wait:1000, text:Zed, enter, text:XX,"
    " pgdn, wait:1500, pgdn, wait:1500, f5, wait:1000";

bool StraceWorks() { return std::system("strace -o /dev/null true >/dev/null 2>&1") == 0; }

bool UnnamedFilesIn(const files_test::fs::path& dir) {
#ifdef O_TMPFILE
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
#else
  (void)dir;
  return false;
#endif
}

// The syscall a process is in (or stopped at), -1 when none or unknown.
long SyscallOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long nr = -1;
  return in >> nr ? nr : -1;
}

class HeldInTheFlush : public ::testing::TestWithParam<int> {};

TEST_P(HeldInTheFlush, EndedBySignalLeavesTheEarlierFileAndNothingElse) {
  const int sig = GetParam();
  if (!StraceWorks()) GTEST_SKIP() << "strace is not installed or may not trace here";
  Folder dir;
  const bool unnamed = UnnamedFilesIn(dir.root);
  if (sig == SIGKILL && !unnamed)
    GTEST_SKIP() << dir.root << " has no files without a name: a kill -9 leaves the named temporary";
  dir.Put("XX-QUOR.APP", files_test::kEarlier);

  int pidPipe[2];
  ASSERT_EQ(::pipe(pidPipe), 0);
  const pid_t tracer = ::fork();
  if (tracer == 0) {
    files_test::NoCoreFiles();
    ::dup2(pidPipe[1], 3);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(dir.root.c_str()) != 0) ::_exit(127);
    // Every flush waits 3 s before it runs: long enough to be seen there.
    ::execlp("strace", "strace", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
             "inject=fsync:delay_enter=3000000", "sh", "-c", "echo $$ >&3; exec 3>&-; exec \"$0\" \"$1\"",
             VORLISK2_HEADLESS_PATH, kToTheSave, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pidPipe[1]);
  std::string pidText;
  char c = 0;
  while (::read(pidPipe[0], &c, 1) == 1 && c != '\n') pidText += c;
  ::close(pidPipe[0]);
  ASSERT_FALSE(pidText.empty()) << "the program never started";
  const pid_t program = std::stoi(pidText);
  if (!std::ifstream("/proc/" + pidText + "/syscall")) {
    ::kill(program, SIGKILL);
    ::waitpid(tracer, nullptr, 0);
    GTEST_SKIP() << "cannot see which system call the program is in";
  }

  bool flushing = false;
  for (int i = 0; i < 3000 && !flushing; ++i) {
    flushing = SyscallOf(program) == SYS_fsync;
    if (!flushing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(flushing) << "the save never reached its flush";
  if (unnamed) {
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"XX-QUOR.APP"}) << "the new file has no name while it is written";
  }
  ::kill(program, sig);
  int status = 0;
  ASSERT_EQ(::waitpid(tracer, &status, 0), tracer);
  // strace ends as its program did.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "ended by the signal itself; status " << status;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"XX-QUOR.APP"}) << "no temporary left";
  EXPECT_EQ(dir.Slurp("XX-QUOR.APP"), files_test::kEarlier);
}

INSTANTIATE_TEST_SUITE_P(Files, HeldInTheFlush, ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGKILL),
                         [](const auto& p) { return files_test::SignalName(p.param); });

// A folder of the target's name makes the save fail with 5; the report
// cannot be written, as the reader of standard error has gone, and the exit
// code stays the DOS number.
TEST(FailedSave, KeepsItsExitCodeWhenStandardErrorHasNoReader) {
  Folder dir;
  files_test::fs::create_directory(dir.root / "XX-QUOR.APP");
  const testing_child::Ending end =
      testing_child::Run({VORLISK2_HEADLESS_PATH, kToTheSave}, testing_child::StandardError::NoReader,
                         [&] { return ::chdir(dir.root.c_str()) == 0; });
  EXPECT_EQ(end.signal, 0) << "killed by a signal";
  EXPECT_EQ(end.code, 5);
}

// Started with descriptor 2 closed, a failed save (a folder that refuses
// every file) still ends with its code, and what the program opens never
// takes the place of standard error.
TEST(FailedSave, WithStandardErrorClosedEndsWithItsCode) {
  const testing_child::Ending end =
      testing_child::Run({VORLISK2_HEADLESS_PATH, kToTheSave}, testing_child::StandardError::Closed,
                         [] { return ::chdir("/sys") == 0 && ::fcntl(2, F_GETFD) == -1; });
  EXPECT_EQ(end.signal, 0) << "killed by a signal";
  EXPECT_EQ(end.code, 5);
}

// A file size limit the new file outgrows stops its write as a full disk
// does: "Runtime error 101" and its code, not the limit's signal, and the
// earlier file as it was.
TEST(FailedSave, PastTheFileSizeLimitIsADiskFull) {
  Folder dir;
  dir.Put("XX-QUOR.APP", files_test::kEarlier);
  const testing_child::Ending end =
      testing_child::Run({VORLISK2_HEADLESS_PATH, kToTheSave}, testing_child::StandardError::Discarded, [&] {
        const rlimit small{512, 512};
        return ::setrlimit(RLIMIT_FSIZE, &small) == 0 && ::chdir(dir.root.c_str()) == 0;
      });
  ASSERT_NE(end.code, 126) << "no file size limit here";
  EXPECT_EQ(end.signal, 0) << "killed by a signal";
  EXPECT_EQ(end.code, 101);
  EXPECT_EQ(dir.Slurp("XX-QUOR.APP"), files_test::kEarlier);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"XX-QUOR.APP"}) << "nothing else is left";
}

}  // namespace
