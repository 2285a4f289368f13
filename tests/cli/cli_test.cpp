// The executables as a shell runs them: options, and what happens with
// neither a display nor a terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "console/version.h"
#include "tests/support/child_process.h"

namespace {

struct Result {
  int code;
  std::string out;
};

// Runs a command with no display and no terminal, collecting stdout+stderr.
Result RunExe(const std::string& args, const char* exe = VORLISK2_PATH) {
  const std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(exe) + " " + args + " </dev/null 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 256> buf{};
  while (p && fgets(buf.data(), static_cast<int>(buf.size()), p)) out += buf.data();
  const int status = p ? pclose(p) : -1;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(Cli, OptionsOfTheHost) {
  struct {
    const char* args;
    int code;
    std::string outputHas;
  } cases[] = {
      {"--version", 0, std::string(console::kVersion) + "\n"},
      {"--help", 0, "--no-sound"},
      {"--bogus", 2, "unknown option '--bogus'"},
      {"", 2, "no display to open a window on, and standard input is not a terminal"},
#if VORLISK_TEST_WINDOW
      {"--window", 2, "no display"},
#else
      {"--window", 2, "this build has no window host"},
#endif
      {"--terminal", 2, "--terminal: standard input is not a terminal"},
      {"--window --terminal", 2, "usage: vorlisk2 [--window | --terminal]"},
      {"--terminal --no-sound --window", 2, "exclude each other"},
  };
  for (const auto& c : cases) {
    const Result r = RunExe(c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
    EXPECT_NE(r.out.find(c.outputHas), std::string::npos) << c.args << ": " << r.out;
  }
}

// A usage error keeps its status 2 when its line meets a standard error
// whose reader has gone (a closed pipe raises SIGPIPE otherwise).
TEST(Cli, AUsageErrorKeepsItsCodeWhenStandardErrorHasNoReader) {
  for (const char* arg : {"--bogus", "--terminal"}) {
    const testing_child::Ending end =
        testing_child::Run({VORLISK2_PATH, arg}, testing_child::StandardError::NoReader, [] {
          return ::unsetenv("DISPLAY") == 0 && ::unsetenv("WAYLAND_DISPLAY") == 0;
        });
    EXPECT_EQ(end.signal, 0) << arg << ": killed by a signal";
    EXPECT_EQ(end.code, 2) << arg;
  }
}

TEST(Cli, NoHostIsOneClearLine) {
  const Result r = RunExe("");
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
}

#if VORLISK_TEST_FM_MODULE
// The program alone, its synthesis module not beside it nor installed: it
// says so once and goes on as without a card; asked for no sound, it does
// not look.
TEST(Cli, AProgramWithoutItsSynthesisRunsSilentAndSaysWhy) {
  char folder[] = "/tmp/cli-alone-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string alone = std::string(folder) + "/vorlisk2";
  ASSERT_EQ(std::system(("cp " + std::string(VORLISK2_PATH) + " " + alone).c_str()), 0);

  const Result loud = RunExe("", alone.c_str());
  EXPECT_EQ(loud.code, 2);
  EXPECT_EQ(loud.out.rfind("vorlisk2: no FM synthesis (vorlisk2-fm.so is not in " + std::string(folder) + " or " +
                               folder + "/../lib/vorlisk2); running without sound\n",
                           0),
            0u)
      << loud.out;
  const Result quiet = RunExe("--no-sound", alone.c_str());
  EXPECT_EQ(quiet.out.find("FM synthesis"), std::string::npos) << quiet.out;
  EXPECT_EQ(RunExe("").out.find("FM synthesis"), std::string::npos) << "the build's own program finds it";

  std::remove(alone.c_str());
  rmdir(folder);
}
#endif

TEST(Cli, HeadlessToolHelpReadsAsItsManualPage) {
  const Result r = RunExe("--help", VORLISK2_HEADLESS_PATH);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("usage: vorlisk2-headless [--sound] [--png FILE] [SCRIPT...]\n"), std::string::npos) << r.out;
}

// Runs a shell command line of its own; stdout+stderr as the line sends
// them.
Result RunShell(const std::string& line) {
  FILE* p = popen(("env -u DISPLAY -u WAYLAND_DISPLAY " + line).c_str(), "r");
  std::string out;
  std::array<char, 256> buf{};
  while (p && fgets(buf.data(), static_cast<int>(buf.size()), p)) out += buf.data();
  const int status = p ? pclose(p) : -1;
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// What is asked for on standard output and cannot be written there (a full
// disk) is a failure, said on standard error.
TEST(Cli, TextThatCannotBeWrittenIsAFailure) {
  struct {
    const char* exe;
    const char* arg;
    const char* name;
  } cases[] = {{VORLISK2_PATH, "--help", "vorlisk2"},
               {VORLISK2_PATH, "--version", "vorlisk2"},
               {VORLISK2_HEADLESS_PATH, "--help", "vorlisk2-headless"}};
  for (const auto& c : cases) {
    const Result r = RunShell(std::string(c.exe) + " " + c.arg + " 2>&1 >/dev/full </dev/null");
    EXPECT_EQ(r.code, 2) << c.name << " " << c.arg;
    EXPECT_EQ(r.out, std::string(c.name) + ": cannot write to standard output: No space left on device\n")
        << c.name << " " << c.arg;
  }
}

// A picture goes only to a plain file, whole or not at all: a FIFO or a
// folder in its place is refused at once (nothing waits for a reader), and a
// picture that does not fit under the file size limit leaves the earlier
// picture as it was and nothing beside it. The exit code stays the
// program's.
TEST(Cli, APictureIsWrittenWholeToAPlainFileOrNotAtAll) {
  char folder[] = "/tmp/cli-png-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  ASSERT_EQ(::mkfifo((dir + "/fifo.png").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir((dir + "/folder.png").c_str(), 0755), 0);
  const std::string earlier = "an earlier picture";
  std::FILE* f = std::fopen((dir + "/big.png").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(earlier.c_str(), f);
  std::fclose(f);
  struct {
    const char* what;
    std::string args;
    const char* file;
    std::string reason;
    const char* limit;
  } cases[] = {
      {"--png to a FIFO", "--png " + dir + "/fifo.png space", "fifo.png", "not a regular file", ""},
      {"shot: to a FIFO", "space,shot:" + dir + "/fifo.png", "fifo.png", "not a regular file", ""},
      {"--png to a folder", "--png " + dir + "/folder.png space", "folder.png", "not a regular file", ""},
      {"--png past the size limit", "--png " + dir + "/big.png space", "big.png", "File too large", "ulimit -f 1; "},
  };
  for (const auto& c : cases) {
    // A program that waits for a reader is ended after a while: exit 124.
    const Result r = RunShell(std::string("sh -c '") + c.limit + "exec timeout 60 " + VORLISK2_HEADLESS_PATH + " " +
                              c.args + "' </dev/null 2>&1");
    EXPECT_EQ(r.code, 3) << c.what << ": the program's own code";
    EXPECT_EQ(r.out, "vorlisk2-headless: cannot write " + dir + "/" + c.file + ": " + c.reason + "\n") << c.what;
  }
  f = std::fopen((dir + "/big.png").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[64] = {};
  EXPECT_EQ(std::string(buf, std::fread(buf, 1, sizeof buf, f)), earlier) << "the earlier picture is untouched";
  std::fclose(f);
  EXPECT_EQ(RunShell("ls -A " + dir).out, "big.png\nfifo.png\nfolder.png\n") << "no temporary left";
  EXPECT_EQ(std::system(("rm -rf " + dir).c_str()), 0);
}

TEST(Cli, HeadlessToolRunsToTheMenuAndExits) {
  EXPECT_EQ(RunExe("space,up,enter,space", VORLISK2_HEADLESS_PATH).code, 0);
  EXPECT_EQ(RunExe("space", VORLISK2_HEADLESS_PATH).code, 3) << "still waiting at the menu";
  EXPECT_EQ(RunExe("space,nonsense", VORLISK2_HEADLESS_PATH).code, 2);
}

TEST(Cli, APictureTheHeadlessToolCannotWriteLeavesTheProgramsCode) {
  for (const auto& [script, code] : {std::pair{"space,up,enter,space", 0}, std::pair{"space", 3}}) {
    const Result r = RunExe(std::string("--png /nonexistent/end.png ") + script, VORLISK2_HEADLESS_PATH);
    EXPECT_EQ(r.code, code) << script;
    EXPECT_NE(r.out.find("vorlisk2-headless: cannot write /nonexistent/end.png"), std::string::npos) << r.out;
  }
}

}  // namespace
