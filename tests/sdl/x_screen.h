// What the window tests need of an X server: a private one started for
// them (tests/support/xvfb.h), its screen read in-process, keys sent to the window on it, and a
// picture of it kept when a test fails.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/xvfb.h"

namespace testing_x {

using Xvfb = testing_support::Xvfb;

// 0x00RRGGBB pixels, row by row.
struct Image {
  int w = 0, h = 0;
  std::vector<std::uint32_t> px;
  // Outside the image: a colour no pixel has.
  std::uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return 0xFFFFFFFF;
    return px[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
  }
  bool AnyNotBlack() const;
};

// A connection of the test's own to a server, opened when first used, so
// that until then the program under test is the server's only client.
class XScreen {
 public:
  explicit XScreen(std::string display);
  ~XScreen();
  XScreen(const XScreen&) = delete;
  XScreen& operator=(const XScreen&) = delete;
  // The root window as it stands; empty when the server cannot be reached.
  Image Grab();
  // Presses and lets go a key (an X keysym name: "space", "Up", "Return")
  // in the top-level window that is mapped; false when there is none.
  bool Key(const char* keysym);
  // Asks the mapped top-level window to close, as its close button does.
  bool CloseWindow();
  // Top-level windows that are mapped.
  int MappedWindows();
  // Where the mapped top-level window lies on the screen.
  bool WindowRect(int& x, int& y, int& w, int& h);
  // The icon the mapped top-level window gives the desktop (_NET_WM_ICON):
  // its first picture, 0xAARRGGBB pixels; empty when it gives none.
  Image WindowIcon();

 private:
  struct Connection;
  bool Open();
  std::string display_;
  std::unique_ptr<Connection> c_;
};

// Keeps a picture as a PNG file; false when it cannot be written.
bool SavePng(const Image& img, const std::string& path);

// Runs a program with DISPLAY set, its output into a file; cpu >= 0 pins it
// to that CPU.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& display, const std::string& outputFile,
            int cpu = -1);
// Waits for a child to end, up to timeoutMs; its exit code, 128 + signal, or
// -1 when it still runs.
int WaitExit(pid_t pid, int timeoutMs);

// Keeps a CPU busy until it goes: the load of a busy machine, made certain.
class Burner {
 public:
  explicit Burner(int cpu);
  ~Burner();

 private:
  pid_t pid_ = 0;
};

// The last CPU this process may run on.
int LastAllowedCpu();

}  // namespace testing_x
