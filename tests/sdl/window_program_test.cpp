// The program itself in a window on a private X server, as a person meets
// it: the only client of a server that resets when its last client leaves,
// on a busy CPU; and its ending, the closing screen kept under the prompt
// until a key or the close button. Keys go in through the X server; the
// screen is read back from it.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/headless/headless.h"
#include "host/sdl/scaler.h"
#include "pc/keys.h"
#include "pc/pc.h"
#include "shell/shell.h"
#include "tests/sdl/x_screen.h"

namespace {

using testing_x::Image;
using testing_x::Xvfb;
using testing_x::XScreen;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Nap(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Tries until ok() or the time is up: the X server and the program go at
// their own pace on a loaded machine, and nothing here measures it.
template <typename F>
bool Within(int ms, F ok) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (ok()) return true;
    Nap(20);
  }
  return ok();
}

// A folder for a test's files, kept (and named) when the test fails.
class WindowProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Xvfb::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    std::string path = (std::filesystem::temp_directory_path() / "vorlisk-window-XXXXXX").string();
    ASSERT_NE(mkdtemp(path.data()), nullptr);
    dir_ = path;
  }
  void TearDown() override {
    if (dir_.empty()) return;
    if (HasFailure()) {
      if (testing_x::SavePng(last_, dir_ + "/screen.png"))
        std::printf("the last screen read and the program's output are in %s\n", dir_.c_str());
    } else {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
    }
  }
  Image Grab(XScreen& screen) {
    last_ = screen.Grab();
    return last_;
  }
  // Ends a program that is still running, as a user's session would.
  static void End(pid_t pid) {
    kill(pid, SIGTERM);
    if (testing_x::WaitExit(pid, 10'000) < 0) {
      kill(pid, SIGKILL);
      testing_x::WaitExit(pid, 10'000);
    }
  }
  std::string dir_;
  Image last_;
};

// With a bare X server the program is its only client. A server resets when
// its last client leaves, so a program that connected twice (once to see
// whether a display is there, once for the window) raced that reset and, on
// a busy CPU, mostly lost: no window, ever. Two busy processes share the CPU
// of the server and the program, and only once the program says it has its
// window does the test connect.
TEST_F(WindowProgram, ShowsOnAServerWhoseOnlyClientItIs) {
  const int cpu = testing_x::LastAllowedCpu();
  for (int round = 1; round <= 5; ++round) {
    Xvfb server;
    ASSERT_TRUE(server.Start("1024x768x24", /*reset=*/true, cpu));
    const testing_x::Burner load1(cpu), load2(cpu);
    const std::string out = dir_ + "/output-" + std::to_string(round);
    const pid_t pid = testing_x::Spawn({VORLISK2_PATH, "--window", "--no-sound", "--verbose"}, server.Display(), out, cpu);
    ASSERT_GT(pid, 0);
    const bool made = Within(20'000, [&] { return ReadAll(out).find("window: ") != std::string::npos; });
    bool shown = false;
    if (made) {
      XScreen screen(server.Display());
      shown = Within(20'000, [&] { return Grab(screen).AnyNotBlack(); });
    }
    End(pid);
    EXPECT_TRUE(made) << "round " << round << ": no window was made; the program said: " << ReadAll(out);
    EXPECT_TRUE(shown) << "round " << round << ": nothing shows on the screen";
    if (!made || !shown) break;
  }
}

// The picture of the program's last screen with the prompt under it, as a
// 720x540 window shows it: the whole program run on the headless host with
// the same keys. Pixels that the cursor's blink changes are marked.
struct EndPicture {
  std::vector<pc::Pixel> px, blinkMask;
};

EndPicture ExpectedEnd(int w, int h) {
  host::HeadlessHost::Options options;
  options.vesa = true;  // as the window host's machine answers
  host::HeadlessHost host(options);
  pc::BindMachine(&host.Machine());
  shell::ResetSystem();
  host.Keys({pc::Type(' '), pc::Press(pc::PcKey::Up), pc::Press(pc::PcKey::Enter), pc::Type(' ')});
  EXPECT_EQ(pc::RunProgram(host.Machine(), shell::MainSequence), 0);
  host.Machine().WritePrompt();
  host.Advance(100'000);
  pc::DisplayState s = host.Machine().CurrentDisplay(pc::RetracesEndedBy(host.NowUs()));
  host::sdl::FrameScaler scaler;
  scaler.Prepare(w, h);
  auto frame = std::make_unique<pc::FrameBuffer>();
  EndPicture pic;
  std::vector<pc::Pixel> other(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  pic.px.resize(other.size());
  s.cursorOn = true;
  pc::RenderFrame(s, *frame);
  scaler.Draw(*frame, 0, h, pic.px.data(), w);
  s.cursorOn = false;
  pc::RenderFrame(s, *frame);
  scaler.Draw(*frame, 0, h, other.data(), w);
  pic.blinkMask.resize(other.size());
  for (std::size_t i = 0; i < other.size(); ++i) pic.blinkMask[i] = pic.px[i] != other[i];
  return pic;
}

// Pixels of the window that differ from the picture, the cursor's aside.
int Differences(const Image& shot, int x0, int y0, int w, int h, const EndPicture& want) {
  int count = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
      if (!want.blinkMask[i] && shot.At(x0 + x, y0 + y) != want.px[i]) ++count;
    }
  return count;
}

struct Ending {
  const char* name;
  bool byCloseButton;  // else by a key
};

void PrintTo(const Ending& e, std::ostream* os) { *os << e.name; }

class WindowEnding : public WindowProgram, public ::testing::WithParamInterface<Ending> {};

// After the marquee the window keeps the credit line and the slogan, with
// the prompt under them, as a PC's screen stays once the program has ended,
// until a key or the close button; the exit code is the program's own.
TEST_P(WindowEnding, KeepsTheClosingScreenUnderThePrompt) {
  Xvfb server;
  ASSERT_TRUE(server.Start("1024x768x24"));
  const std::string out = dir_ + "/output";
  const pid_t pid = testing_x::Spawn({VORLISK2_PATH, "--window", "--no-sound"}, server.Display(), out);
  ASSERT_GT(pid, 0);
  XScreen screen(server.Display());
  ASSERT_TRUE(Within(20'000, [&] { return screen.MappedWindows() == 1 && Grab(screen).AnyNotBlack(); }))
      << "no window: " << ReadAll(out);
  int x0 = 0, y0 = 0, w = 0, h = 0;
  ASSERT_TRUE(screen.WindowRect(x0, y0, w, h));
  ASSERT_EQ(w, 720);
  ASSERT_EQ(h, 540);
  // Typed ahead, as the headless run types them: the title, Exit, the
  // farewell picture.
  for (const char* key : {"space", "Up", "Return", "space"}) ASSERT_TRUE(screen.Key(key));
  const EndPicture want = ExpectedEnd(w, h);
  int differences = -1;
  Within(30'000, [&] { return (differences = Differences(Grab(screen), x0, y0, w, h, want)) == 0; });
  EXPECT_EQ(differences, 0) << "the closing screen with the prompt under it";
  // It stays: the program has ended, and the window waits.
  Nap(500);
  EXPECT_EQ(testing_x::WaitExit(pid, 0), -1) << "the window went without a key";
  EXPECT_EQ(Differences(Grab(screen), x0, y0, w, h, want), 0) << "the screen stays as it was";
  if (GetParam().byCloseButton)
    ASSERT_TRUE(screen.CloseWindow());
  else
    ASSERT_TRUE(screen.Key("x"));
  const int code = testing_x::WaitExit(pid, 20'000);
  if (code < 0) End(pid);
  EXPECT_EQ(code, 0) << "the program's own exit code; it said: " << ReadAll(out);
  EXPECT_TRUE(Within(5'000, [&] { return screen.MappedWindows() == 0; })) << "the window is gone";
}

INSTANTIATE_TEST_SUITE_P(Ways, WindowEnding,
                         ::testing::Values(Ending{"AKey", false}, Ending{"TheCloseButton", true}),
                         [](const ::testing::TestParamInfo<Ending>& p) { return std::string(p.param.name); });

// Started with its standard error closed, the program's first connection
// (the X server's) would be descriptor 2, and the report of a failed save
// would go into it, the window waiting on a server that no longer answers.
// A folder that refuses every file (/sys) fails the save; after its report
// and a key the program ends with the save's error code.
TEST_F(WindowProgram, WithStandardErrorClosedAFailedSaveEndsWithItsCode) {
  Xvfb server;
  ASSERT_TRUE(server.Start("1024x768x24"));
  const std::string out = dir_ + "/output";
  const pid_t pid = testing_x::Spawn(
      {"/bin/sh", "-c", std::string("cd /sys && exec ") + VORLISK2_PATH + " --window --no-sound 2>&-"},
      server.Display(), out);
  ASSERT_GT(pid, 0);
  XScreen screen(server.Display());
  ASSERT_TRUE(Within(20'000, [&] { return screen.MappedWindows() == 1 && Grab(screen).AnyNotBlack(); }))
      << "no window: " << ReadAll(out);
  // To the save, as a person types: past the title, a new application, a
  // name, the initials, to the last page, F5.
  const struct {
    const char* key;
    int napMs;
  } keys[] = {{"space", 5000}, {"Down", 0},    {"Return", 1500}, {"Return", 1000}, {"z", 0},
              {"e", 0},        {"d", 0},       {"Return", 0},    {"x", 0},         {"x", 0},
              {"Next", 1500},  {"Next", 1500}, {"F5", 3000},     {"x", 0}};
  for (const auto& k : keys) {
    ASSERT_TRUE(screen.Key(k.key)) << k.key;
    Nap(k.napMs);
  }
  const int code = testing_x::WaitExit(pid, 20'000);
  if (code < 0) End(pid);
  EXPECT_EQ(code, 5) << "the save's error code; it said: " << ReadAll(out);
}

}  // namespace
