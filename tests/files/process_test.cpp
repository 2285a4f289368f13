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

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>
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

// The real program under strace, every call of the given system calls
// held delayUs before it runs, started in folder: the tracer (which ends as
// its program does) and the program. why says what went wrong otherwise;
// a program that started and cannot be watched is ended already.
struct Held {
  pid_t tracer = -1, program = -1;
  std::string why;
};

Held StartHeld(const Folder& dir, const std::string& calls, long delayUs) {
  Held h;
  int pidPipe[2];
  if (::pipe(pidPipe) != 0) {
    h.why = "no pipe";
    return h;
  }
  const std::string trace = "trace=" + calls, inject = "inject=" + calls + ":delay_enter=" + std::to_string(delayUs);
  h.tracer = ::fork();
  if (h.tracer == 0) {
    files_test::NoCoreFiles();
    ::dup2(pidPipe[1], 3);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(dir.root.c_str()) != 0) ::_exit(127);
    ::execlp("strace", "strace", "-qq", "-o", "/dev/null", "-e", trace.c_str(), "-e", inject.c_str(), "sh", "-c",
             "echo $$ >&3; exec 3>&-; exec \"$0\" \"$1\"", VORLISK2_HEADLESS_PATH, kToTheSave,
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pidPipe[1]);
  std::string pidText;
  char c = 0;
  while (::read(pidPipe[0], &c, 1) == 1 && c != '\n') pidText += c;
  ::close(pidPipe[0]);
  if (pidText.empty()) {
    h.why = "the program never started";
    return h;
  }
  h.program = std::stoi(pidText);
  if (!std::ifstream("/proc/" + pidText + "/syscall")) {
    // Nothing to watch: the program goes again, and the test is skipped.
    h.why = "cannot see which system call the program is in";
    ::kill(h.program, SIGKILL);
    ::waitpid(h.tracer, nullptr, 0);
  }
  return h;
}

// Whether the program comes to be held in one of the calls, within 30 s.
bool HeldIn(pid_t program, const std::vector<long>& calls) {
  for (int i = 0; i < 3000; ++i) {
    const long now = SyscallOf(program);
    if (std::find(calls.begin(), calls.end(), now) != calls.end()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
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

  // Every flush waits 3 s before it runs: long enough to be seen there.
  const Held held = StartHeld(dir, "fsync", 3000000);
  ASSERT_GT(held.program, 0) << held.why;
  if (!held.why.empty()) GTEST_SKIP() << held.why;
  const pid_t program = held.program;
  ASSERT_TRUE(HeldIn(program, {SYS_fsync})) << "the save never reached its flush";
  if (unnamed) {
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"XX-QUOR.APP"}) << "the new file has no name while it is written";
  }
  ::kill(program, sig);
  int status = 0;
  ASSERT_EQ(::waitpid(held.tracer, &status, 0), held.tracer);
  // strace ends as its program did.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "ended by the signal itself; status " << status;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"XX-QUOR.APP"}) << "no temporary left";
  EXPECT_EQ(dir.Slurp("XX-QUOR.APP"), files_test::kEarlier);
}

INSTANTIATE_TEST_SUITE_P(Files, HeldInTheFlush, ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGKILL),
                         [](const auto& p) { return files_test::SignalName(p.param); });

// Replacing an earlier file, the new one has a temporary name from its link
// (or its create) to the rename over the earlier file; a kill -9 there
// leaves that name. A save that runs meanwhile leaves it be (it is held);
// the next save after the kill removes it.
TEST(HeldInTheRename, AKilledSavesTemporaryGoesWithTheNextSave) {
  if (!StraceWorks()) GTEST_SKIP() << "strace is not installed or may not trace here";
  Folder dir;
  dir.Put("XX-QUOR.APP", files_test::kEarlier);
  const Held held = StartHeld(dir, "rename,renameat,renameat2", 10000000);
  ASSERT_GT(held.program, 0) << held.why;
  if (!held.why.empty()) GTEST_SKIP() << held.why;
  ASSERT_TRUE(HeldIn(held.program, {SYS_rename, SYS_renameat, SYS_renameat2})) << "the save never reached its rename";
  const std::vector<std::string> whileHeld = dir.Names();
  ASSERT_EQ(whileHeld.size(), 2u) << "the earlier file and the new one's temporary";
  const std::string temporary = whileHeld[0];
  EXPECT_EQ(temporary.rfind(".vorlisk2-", 0), 0u) << temporary;

  auto save = [&] {
    return testing_child::Run({VORLISK2_HEADLESS_PATH, kToTheSave}, testing_child::StandardError::Discarded,
                              [&] { return ::chdir(dir.root.c_str()) == 0; });
  };
  const testing_child::Ending beside = save();
  EXPECT_EQ(beside.code, 3) << "saved, then waiting for a key";
  EXPECT_EQ(dir.Names(), whileHeld) << "the running save's temporary stays";
  EXPECT_TRUE(dir.Slurp("XX-QUOR.APP").starts_with("Zed's Application")) << "the save beside it went through";

  ::kill(held.program, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(held.tracer, &status, 0), held.tracer);
  EXPECT_EQ(dir.Names(), whileHeld) << "kill -9 leaves the temporary";

  EXPECT_EQ(save().code, 3);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"XX-QUOR.APP"}) << "the next save removed it";
  EXPECT_TRUE(dir.Slurp("XX-QUOR.APP").starts_with("Zed's Application"));
}

// Runs a shell command line; what it wrote on standard output, and its
// exit code (-1 when a signal ended it).
std::pair<std::string, int> Shell(const std::string& line) {
  FILE* p = ::popen(line.c_str(), "r");
  if (p == nullptr) return {"", -1};
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  const int status = ::pclose(p);
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// A save the chosen folder refuses still ends with its run-time error and
// code, but first the application goes whole into the user's data folder
// ($XDG_DATA_HOME/vorlisk2, else ~/.local/share/vorlisk2), byte for byte
// what a good save writes, under a name no kept file has; standard error
// says where.
struct RefusedCase {
  const char* name;
  std::string (*prepare)(const Folder& chosen);  // the command's prefix, or "skip: why"
  bool withXdg;                                   // else HOME alone says where
  int code;
  std::string reason;
  friend void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }
};

std::string ReadOnlyFolder(const Folder& chosen) {
  ::chmod(chosen.root.c_str(), 0555);
  // Root may write anywhere: the program runs as nobody.
  return ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
}

std::string FullOnTheFlush(const Folder&) {
  if (!StraceWorks()) return "skip: strace is not installed or may not trace here";
  // The save's flush is the program's first; what is kept flushes after it.
  // (A sanitizer build's leak check cannot run under a tracer.)
  return "env ASAN_OPTIONS=detect_leaks=0 strace -qq -o /dev/null -e trace=fsync -e inject=fsync:error=ENOSPC:when=1 ";
}

std::string AFolderOfItsName(const Folder& chosen) {
  files_test::fs::create_directory(chosen.root / "XX-QUOR.APP");
  return "";
}

class RefusedSave : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedSave, KeepsTheApplicationInTheDataFolder) {
  const RefusedCase& c = GetParam();
  Folder good, chosen, data;
  ASSERT_EQ(Shell("cd '" + good.root.string() + "' && " VORLISK2_HEADLESS_PATH " '" + kToTheSave + "' 2>&1").second, 3);
  const std::string application = good.Slurp("XX-QUOR.APP");
  ASSERT_TRUE(application.starts_with("Zed's Application")) << application;

  const std::string prefix = c.prepare(chosen);
  if (prefix.starts_with("skip: ")) GTEST_SKIP() << prefix.substr(6);
  ::chmod(data.root.c_str(), 0777);  // for the program run as nobody
  const std::vector<std::string> before = chosen.Names();
  const files_test::fs::path kept =
      c.withXdg ? data.root / "share" / "vorlisk2" : data.root / ".local" / "share" / "vorlisk2";
  const std::string env = c.withXdg ? "env XDG_DATA_HOME='" + (data.root / "share").string() + "' HOME=/nonexistent "
                                    : "env -u XDG_DATA_HOME HOME='" + data.root.string() + "' ";
  const std::string run = "cd '" + chosen.root.string() + "' && " + env + prefix + VORLISK2_HEADLESS_PATH " '" +
                          kToTheSave + "' 2>&1 >/dev/null";
  for (const char* name : {"XX-QUOR.APP", "XX-QUOR-2.APP"}) {
    const auto [err, code] = Shell(run);
    EXPECT_EQ(code, c.code) << name;
    EXPECT_EQ(err, "Runtime error " + std::to_string(c.code) + "\r\nvorlisk2: " + c.reason +
                       "\nvorlisk2: the application is kept in " + (kept / name).string() + "\n");
    std::ifstream in(kept / name, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), application) << name << ": what a good save writes";
  }
  std::vector<std::string> keptNames;
  for (const auto& e : files_test::fs::directory_iterator(kept)) keptNames.push_back(e.path().filename().string());
  std::sort(keptNames.begin(), keptNames.end());
  EXPECT_EQ(keptNames, (std::vector<std::string>{"XX-QUOR-2.APP", "XX-QUOR.APP"})) << "the first kept file stays";
  EXPECT_EQ(chosen.Names(), before) << "nothing in the folder that refused";
  ::chmod(chosen.root.c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedSave,
    ::testing::Values(
        RefusedCase{"AReadOnlyFolder", ReadOnlyFolder, true, 5, "cannot create XX-QUOR.APP: Permission denied"},
        RefusedCase{"AFullDiskAtTheFlush", FullOnTheFlush, true, 101,
                    "cannot flush XX-QUOR.APP: No space left on device"},
        RefusedCase{"AFolderOfItsNameUnderHome", AFolderOfItsName, false, 5,
                    "cannot create XX-QUOR.APP: Is a directory"}),
    [](const auto& p) { return std::string(p.param.name); });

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
