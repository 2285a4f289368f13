// The executables as a shell runs them: options, and what happens with
// neither a display nor a terminal.
#include <gtest/gtest.h>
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

TEST(Cli, HeadlessToolHelpReadsAsItsManualPage) {
  const Result r = RunExe("--help", VORLISK2_HEADLESS_PATH);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("usage: vorlisk2-headless [--sound] [--png FILE] [--wav FILE] [SCRIPT...]\n"), std::string::npos) << r.out;
}

TEST(Cli, HeadlessToolRunsToTheMenuAndExits) {
  EXPECT_EQ(RunExe("space,up,enter,space", VORLISK2_HEADLESS_PATH).code, 0);
  EXPECT_EQ(RunExe("space", VORLISK2_HEADLESS_PATH).code, 3) << "still waiting at the menu";
  EXPECT_EQ(RunExe("space,nonsense", VORLISK2_HEADLESS_PATH).code, 2);
}

TEST(Cli, AFileTheHeadlessToolCannotWriteLeavesTheProgramsCode) {
  for (const char* option : {"--png /nonexistent/end.png", "--wav /nonexistent/end.wav"})
    for (const auto& [script, code] : {std::pair{"space,up,enter,space", 0}, std::pair{"space", 3}}) {
      const Result r = RunExe(std::string(option) + " " + script, VORLISK2_HEADLESS_PATH);
      EXPECT_EQ(r.code, code) << option << " " << script;
      const std::string path = std::string(option).substr(6);
      EXPECT_NE(r.out.find("vorlisk2-headless: cannot write " + path + "\n"), std::string::npos) << r.out;
    }
}

}  // namespace
