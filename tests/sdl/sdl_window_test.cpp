#include <gtest/gtest.h>

#include <SDL.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/sdl/scaler.h"
#include "host/sdl/sdl_host.h"
#include "pc/pc.h"
#include "tests/sdl/x_screen.h"

namespace {

using testing_x::Image;
using testing_x::Xvfb;

// The first pixel of a colour, row by row; false when there is none.
bool Find(const Image& img, pc::Pixel colour, int& x0, int& y0) {
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x)
      if (img.At(x, y) == colour) {
        x0 = x;
        y0 = y;
        return true;
      }
  return false;
}

void Wait(std::uint32_t us) {
  pc::Regs r;
  r.ax = 0x8600;
  r.cx = static_cast<std::uint16_t>(us >> 16);
  r.dx = static_cast<std::uint16_t>(us & 0xFFFF);
  pc::Pc().Int(0x15, r);
}

void Put(int col, int row, std::uint8_t ch, std::uint8_t attr) {
  std::uint8_t* mem = pc::Pc().Segment(0xB800);
  mem[2 * (80 * (row - 1) + col - 1)] = ch;
  mem[2 * (80 * (row - 1) + col - 1) + 1] = attr;
}

pc::Pixel ColourOf(int textColour) {
  pc::Vga& vga = pc::Pc().Adapter();
  return pc::DacToPixel(vga.Dac()[vga.AttrPalette()[static_cast<std::size_t>(textColour)]]);
}

// Tests of windows on a private X server of a given screen size, one server
// for each suite. The server does not reset between tests, which share it;
// the program does not count on that (window_program_test starts it on
// servers that do).
template <int W, int H>
class OnScreen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Xvfb::Installed()) return;
    server_ = new Xvfb;
    if (!server_->Start(std::to_string(W) + "x" + std::to_string(H) + "x24")) {
      delete server_;
      server_ = nullptr;
      return;
    }
    setenv("DISPLAY", server_->Display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!Xvfb::Installed()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_NE(server_, nullptr) << "Xvfb did not start";
  }
  // The last screen read is kept as a picture when the test fails.
  void TearDown() override {
    screen_.reset();
    if (!this->HasFailure() || last_.w == 0) return;
    std::string dir = (std::filesystem::temp_directory_path() / "vorlisk-sdl-test-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) return;
    const std::string png = dir + "/screen.png";
    if (testing_x::SavePng(last_, png)) std::printf("the last screen read is in %s\n", png.c_str());
  }
  // The screen as it stands; the connection is made at the first read, when
  // the window is already up.
  Image Shot() {
    if (!screen_) screen_ = std::make_unique<testing_x::XScreen>(server_->Display());
    last_ = screen_->Grab();
    return last_;
  }
  static inline Xvfb* server_ = nullptr;
  std::unique_ptr<testing_x::XScreen> screen_;
  Image last_;
};

using SdlWindow = OnScreen<1024, 768>;

TEST_F(SdlWindow, ShowsTheCellsAtFourToThree) {
  ASSERT_TRUE(host::sdl::DisplayAvailable());
  Image shot, shot2;
  pc::Pixel red = 0, yellow = 0, green = 0, red2 = 0;
  host::RunOptions options;
  options.sound = true;  // the dummy driver is no device: still silent
  bool soundBlaster = true;
  options.entry = [&] {
    Put(1, 1, 0xDB, 0x0C);    // full block, light red
    Put(80, 25, 0xDB, 0x0E);  // full block, yellow
    Put(40, 13, ' ', 0x20);   // green background
    pc::Regs r;
    r.ax = 0x0100;
    r.cx = 0x2000;  // no cursor
    pc::Pc().Int(0x10, r);
    red = ColourOf(12);
    yellow = ColourOf(14);
    green = ColourOf(2);
    soundBlaster = pc::Pc().Audio().AudioPresent();
    // The X server shows the window in its own time; a loaded machine may
    // take a while.
    int x = 0, y = 0;
    for (int tries = 0; tries < 50; ++tries) {
      Wait(100'000);
      shot = Shot();
      if (Find(shot, red, x, y) && shot.At(x + 9 * 79 + 4, y + 530) == yellow) break;
    }
    // One cell changes: only its row is drawn again, the rest must stay.
    Put(40, 13, ' ', 0x40);
    red2 = ColourOf(4);
    for (int tries = 0; tries < 50; ++tries) {
      Wait(50'000);
      shot2 = Shot();
      if (shot2.At(x + 9 * 39 + 4, y + 270) == red2) break;
    }
  };
  EXPECT_EQ(host::sdl::Run(options), 0);
  EXPECT_FALSE(soundBlaster);
  ASSERT_EQ(shot.w, 1024);
  ASSERT_EQ(shot.h, 768);

  // The picture's corner is the first red pixel.
  int x0 = -1, y0 = -1;
  ASSERT_TRUE(Find(shot, red, x0, y0)) << "no red cell on the screen";
  // 720x400 shown as 720x540: a cell is 9 wide and 21.6 high.
  int redHeight = 0;
  while (shot.At(x0 + 4, y0 + redHeight) == red) ++redHeight;
  EXPECT_NEAR(redHeight, 21.6, 1.0);
  int redWidth = 0;
  while (shot.At(x0 + redWidth, y0 + 10) == red) ++redWidth;
  EXPECT_EQ(redWidth, 9);
  EXPECT_EQ(shot.At(x0 + 9 * 39 + 4, y0 + 270), green) << "cell 40,13";
  EXPECT_EQ(shot.At(x0 + 9 * 79 + 4, y0 + 530), yellow) << "cell 80,25";
  EXPECT_EQ(shot.At(x0 + 719, y0 + 539), yellow) << "the last pixel of the picture";
  EXPECT_EQ(shot.At(x0 + 100, y0 + 100), 0u) << "blank cells are black";

  ASSERT_EQ(shot2.w, 1024);
  EXPECT_EQ(shot2.At(x0 + 9 * 39 + 4, y0 + 270), red2) << "the changed cell";
  EXPECT_EQ(shot2.At(x0 + 4, y0 + 10), red) << "cell 1,1 kept";
  EXPECT_EQ(shot2.At(x0 + 9 * 79 + 4, y0 + 530), yellow) << "cell 80,25 kept";
}

TEST_F(SdlWindow, GivesTheDesktopItsOwnIcon) {
  Image icon;
  host::RunOptions options;
  options.sound = false;
  options.entry = [&] {
    for (int tries = 0; tries < 50 && icon.w == 0; ++tries) {
      Wait(100'000);
      if (!screen_) screen_ = std::make_unique<testing_x::XScreen>(server_->Display());
      icon = screen_->WindowIcon();
    }
  };
  EXPECT_EQ(host::sdl::Run(options), 0);
  ASSERT_EQ(icon.w, 64);
  ASSERT_EQ(icon.h, 64);
  // A margin of four pixels all round lets the desktop's background through;
  // the glyphs inside are opaque, in the logo's colours.
  int margin = 0, opaque = 0, yellow = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const std::uint32_t p = icon.At(x, y);
      if ((x < 4 || y < 4 || x >= 60 || y >= 60) && (p >> 24) != 0) ++margin;
      if ((p >> 24) == 0xFF) ++opaque;
      if ((p >> 24) == 0xFF && ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) < 0x80) ++yellow;
    }
  EXPECT_EQ(margin, 0) << "pixels of the margin that are not transparent";
  EXPECT_GT(opaque, 64 * 64 / 8);
  EXPECT_GT(yellow, 0) << "the /2's yellow";
}

TEST_F(SdlWindow, AltEnterFillsTheScreenKeepingFourToThree) {
  Image shot;
  pc::Pixel red = 0;
  host::RunOptions options;
  options.sound = false;
  options.entry = [&] {
    Put(1, 1, 0xDB, 0x0C);
    red = ColourOf(12);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_RETURN;
    key.key.keysym.sym = SDLK_RETURN;
    key.key.keysym.mod = KMOD_LALT;
    SDL_PushEvent(&key);
    for (int tries = 0; tries < 50; ++tries) {
      Wait(100'000);
      shot = Shot();
      int x = 0, y = 0;
      if (Find(shot, red, x, y) && shot.At(x + 11, y + 15) == red) break;  // grown
    }
  };
  EXPECT_EQ(host::sdl::Run(options), 0);
  ASSERT_EQ(shot.w, 1024);
  // The window takes the screen's size, 1024x768, which is 4:3 itself: a
  // cell becomes 12.8 by 30.72 pixels. (Without a window manager the window
  // keeps its place, so the picture is found by its colour.)
  int x0 = -1, y0 = -1;
  ASSERT_TRUE(Find(shot, red, x0, y0)) << "no red cell on the screen";
  int width = 0, height = 0;
  while (shot.At(x0 + width, y0 + 15) == red) ++width;
  while (shot.At(x0 + 6, y0 + height) == red) ++height;
  EXPECT_NEAR(width, 12.8, 1.5);
  EXPECT_NEAR(height, 30.7, 1.5);
}

TEST_F(SdlWindow, ClosingTheWindowEndsAProgramThatReadsNoKeys) {
  host::RunOptions options;
  options.sound = false;
  int waits = 0;
  options.entry = [&] {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    for (;;) {
      Wait(50'000);
      ++waits;
    }
  };
  EXPECT_EQ(host::sdl::Run(options), 255);
  EXPECT_GE(waits, 1);
}

// Columns of a text row of a 720x540 window that show anything but black.
std::vector<bool> LitColumns(const Image& shot, int x0, int y0, int row) {
  std::vector<bool> lit(80, false);
  const int top = y0 + (row - 1) * 16 * 540 / 400 + 1, bottom = y0 + row * 16 * 540 / 400 - 1;
  for (int col = 0; col < 80; ++col)
    for (int y = top; y < bottom && !lit[static_cast<std::size_t>(col)]; ++y)
      for (int x = x0 + col * 9; x < x0 + col * 9 + 9; ++x)
        if (shot.At(x, y) != 0) {
          lit[static_cast<std::size_t>(col)] = true;
          break;
        }
  return lit;
}

// Whether the lit columns of a row are those of its text's letters, up to
// column upTo.
bool LitAsText(const std::vector<bool>& lit, std::string_view text, int upTo) {
  for (int col = 1; col <= upTo; ++col) {
    const bool letter = col <= static_cast<int>(text.size()) && text[static_cast<std::size_t>(col - 1)] != ' ';
    if (lit[static_cast<std::size_t>(col - 1)] != letter) return false;
  }
  return true;
}

// A run-time error's report is the last thing the program shows: the window
// keeps it, with the prompt on the line under it, and ends with its code.
TEST_F(SdlWindow, KeepsARunTimeErrorsReportUnderThePrompt) {
  host::RunOptions options;
  options.sound = false;
  options.keepLastScreen = true;
  options.entry = [] {
    pc::Regs r;
    r.ax = 0x0003;  // a clear screen, the cursor at the top left
    pc::Pc().Int(0x10, r);
    for (const char c : std::string_view("Runtime error 5")) {
      r.ax = static_cast<std::uint16_t>(0x0E00 | static_cast<std::uint8_t>(c));
      r.bx = 0;
      pc::Pc().Int(0x10, r);
    }
    throw pc::ProgramExit{5};
  };
  std::atomic<bool> kept{false};
  Image seen;
  std::thread watcher([&] {
    testing_x::XScreen screen(server_->Display());
    for (int tries = 0; tries < 400 && !kept; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      int x0 = 0, y0 = 0, w = 0, h = 0;
      if (!screen.WindowRect(x0, y0, w, h) || w != 720 || h != 540) continue;
      seen = screen.Grab();
      // "Runtime error 5" in row 1, "C:\QUORVANE>" alone in row 2 (its
      // cursor blinks after it), nothing below.
      kept = LitAsText(LitColumns(seen, x0, y0, 1), "Runtime error 5", 80) &&
             LitAsText(LitColumns(seen, x0, y0, 2), "C:\\QUORVANE>", 12) && LitAsText(LitColumns(seen, x0, y0, 3), "", 80);
    }
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  });
  const int code = host::sdl::Run(options);
  watcher.join();
  last_ = seen;
  EXPECT_TRUE(kept) << "the report and the prompt under it were not seen";
  EXPECT_EQ(code, 5) << "the close button keeps the program's own code";
}

// How a 1440x1080 window is drawn, and how near the screen must come to our
// own scaler's picture: SDL's renderers filter in their own way, a level or
// two off here and there.
struct Way {
  const char* name;
  const char* present;       // VORLISK_SDL_PRESENT, or nullptr
  const char* renderDriver;  // SDL_RENDER_DRIVER, or nullptr
  const char* said;          // what --verbose names
  int tolerance;             // per channel, of 255
};

void PrintTo(const Way& way, std::ostream* os) { *os << way.name; }

class LargeWindow : public OnScreen<1600, 1200>, public ::testing::WithParamInterface<Way> {};

// Cells of every colour on colour 0, whose rows a flash step all changes.
void FillBusyScreen() {
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) {
      const int i = (row - 1) * 80 + col - 1;
      Put(col, row, static_cast<std::uint8_t>(i % 7 == 0 ? 0xDB : 'A' + i % 26),
          static_cast<std::uint8_t>((i % 5 == 0 ? 0x30 : 0) | (1 + i % 15)));
    }
}

// Pixels of the picture on the screen further than tolerance from what our
// scaler draws of the frame latched now, and where the first one is.
struct Mismatch {
  int count = 0;
  std::string first;
};
Mismatch Compare(const Image& shot, int x0, int y0, int w, int h, int tolerance) {
  auto frame = std::make_unique<pc::FrameBuffer>();
  pc::RenderFrame(pc::Pc().Latched(), *frame);
  host::sdl::FrameScaler scaler;
  scaler.Prepare(w, h);
  std::vector<pc::Pixel> want(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  scaler.Draw(*frame, 0, h, want.data(), w);
  Mismatch m;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const pc::Pixel a = shot.At(x0 + x, y0 + y), b = want[static_cast<std::size_t>(y * w + x)];
      for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > tolerance) {
          if (m.count++ == 0)
            m.first = "at " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(a) + " for " +
                      std::to_string(b);
          break;
        }
    }
  return m;
}

// Mesa's GL drivers leave a few blocks behind and are unloaded before the
// leak checker looks, so that nothing can name them to it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLeakChecked = true;
#elif defined(__has_feature)
constexpr bool kLeakChecked = __has_feature(address_sanitizer);
#else
constexpr bool kLeakChecked = false;
#endif

TEST_P(LargeWindow, DrawsWhatTheScalerDrawsAndFollowsEveryChange) {
  const Way& way = GetParam();
  const bool gl = way.renderDriver && std::string(way.renderDriver) == "opengl";
  if (gl && kLeakChecked) GTEST_SKIP() << "GL drivers' own leaks would fail the leak check";
  way.present ? setenv("VORLISK_SDL_PRESENT", way.present, 1) : unsetenv("VORLISK_SDL_PRESENT");
  way.renderDriver ? setenv("SDL_RENDER_DRIVER", way.renderDriver, 1) : unsetenv("SDL_RENDER_DRIVER");
  // The window is 1440x1080, centred on a server without a window manager.
  constexpr int kX = 80, kY = 60, kW = 1440, kH = 1080;
  Mismatch first, oneCell, flashStep;
  host::RunOptions options;
  options.sound = false;
  options.verbose = true;
  options.entry = [&] {
    FillBusyScreen();
    pc::Regs r;
    r.ax = 0x0100;
    r.cx = 0x2000;  // no cursor
    pc::Pc().Int(0x10, r);
    // Waits until the screen shows the frame latched now.
    auto settle = [&] {
      Mismatch m;
      for (int tries = 0; tries < 50; ++tries) {
        Wait(60'000);
        m = Compare(Shot(), kX, kY, kW, kH, way.tolerance);
        if (m.count == 0) break;
      }
      return m;
    };
    first = settle();
    // One cell: only the picture rows that read its text row are drawn.
    Put(40, 13, 0xDB, 0x0E);
    oneCell = settle();
    // A step of the white flash: colour 0 turns grey, every row changes.
    pc::Pc().Out(0x3C8, 0);
    for (int i = 0; i < 3; ++i) pc::Pc().Out(0x3C9, 32);
    flashStep = settle();
  };
  testing::internal::CaptureStderr();
  const int code = host::sdl::Run(options);
  const std::string said = testing::internal::GetCapturedStderr();
  unsetenv("VORLISK_SDL_PRESENT");
  unsetenv("SDL_RENDER_DRIVER");
  EXPECT_EQ(code, 0);
  if (gl && said.find("opengl") == std::string::npos)
    GTEST_SKIP() << "no OpenGL on this X server: " << said;
  EXPECT_NE(said.find(std::string("window: ") + way.said), std::string::npos) << said;
  EXPECT_NE(said.find(", 1440x1080\n"), std::string::npos) << said;
  EXPECT_EQ(first.count, 0) << "first picture, " << first.first;
  EXPECT_EQ(oneCell.count, 0) << "after one cell changed, " << oneCell.first;
  EXPECT_EQ(flashStep.count, 0) << "after colour 0 changed, " << flashStep.first;
}

// Here, with no GPU, the default is the surface; SDL's renderers can be
// forced, which is how the GPU's way of drawing is tried on this machine.
INSTANTIATE_TEST_SUITE_P(Ways, LargeWindow,
                         ::testing::Values(Way{"Default", nullptr, nullptr, "surface path (software)", 0},
                                           Way{"SdlSoftwareRenderer", "renderer", "software",
                                               "renderer path (software, not accelerated)", 8},
                                           Way{"OpenGl", "renderer", "opengl", "renderer path (opengl", 8}),
                         [](const ::testing::TestParamInfo<Way>& p) { return std::string(p.param.name); });

}  // namespace
