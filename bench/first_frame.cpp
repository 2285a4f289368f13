// Not a benchmark: the time from a program's start to the first frame of it
// that the X server holds, watched from outside. The screen (DISPLAY) must be
// black before each start; the root window is read through shared memory,
// again and again, until a pixel is not black. Each run's time goes to
// stderr, the median of the runs to stdout in milliseconds. FIRST_FRAME_KEEP
// names a PPM file that gets the first frame seen, for looking at.
//
//   first_frame RUNS COMMAND [ARG...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

class RootReader {
 public:
  bool Open() {
    dpy_ = XOpenDisplay(nullptr);
    if (dpy_ == nullptr || !XShmQueryExtension(dpy_)) return false;
    const int screen = DefaultScreen(dpy_);
    img_ = XShmCreateImage(dpy_, DefaultVisual(dpy_, screen), static_cast<unsigned>(DefaultDepth(dpy_, screen)),
                           ZPixmap, nullptr, &shm_, static_cast<unsigned>(DisplayWidth(dpy_, screen)),
                           static_cast<unsigned>(DisplayHeight(dpy_, screen)));
    if (img_ == nullptr) return false;
    shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(img_->bytes_per_line) * img_->height, IPC_CREAT | 0600);
    if (shm_.shmid < 0) return false;
    shm_.shmaddr = img_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    const bool ok = XShmAttach(dpy_, &shm_);
    XSync(dpy_, False);
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    return ok;
  }
  ~RootReader() {
    if (img_ != nullptr) {
      XShmDetach(dpy_, &shm_);
      shmdt(shm_.shmaddr);
    }
    if (dpy_ != nullptr) XCloseDisplay(dpy_);
  }
  // Whether any pixel of the screen is not black now; the first one found
  // is kept for the report.
  bool AnyNotBlack() {
    if (!XShmGetImage(dpy_, DefaultRootWindow(dpy_), img_, 0, 0, AllPlanes)) return false;
    const std::size_t rowBytes = static_cast<std::size_t>(img_->width) * static_cast<std::size_t>(img_->bits_per_pixel) / 8;
    const unsigned long mask = img_->red_mask | img_->green_mask | img_->blue_mask;
    for (int y = 0; y < img_->height; ++y) {
      const char* row = img_->data + static_cast<std::ptrdiff_t>(y) * img_->bytes_per_line;
      if (img_->bits_per_pixel == 32) {
        for (std::size_t x = 0; x < rowBytes; x += 4) {
          std::uint32_t p;
          std::memcpy(&p, row + x, 4);
          if (p & mask) return Found(static_cast<int>(x / 4), y, p & mask);
        }
      } else {
        for (int x = 0; x < img_->width; ++x)
          if (XGetPixel(img_, x, y) & mask) return Found(x, y, XGetPixel(img_, x, y) & mask);
      }
    }
    return false;
  }
  // The screen as last read, as a PPM file.
  void Save(const char* path) const {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return;
    std::fprintf(f, "P6 %d %d 255\n", img_->width, img_->height);
    for (int y = 0; y < img_->height; ++y)
      for (int x = 0; x < img_->width; ++x) {
        const unsigned long p = XGetPixel(img_, x, y);
        const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                      static_cast<unsigned char>(p)};
        std::fwrite(rgb, 1, 3, f);
      }
    std::fclose(f);
  }
  int foundX = 0, foundY = 0;
  unsigned long foundPixel = 0;

 private:
  bool Found(int x, int y, unsigned long pixel) {
    foundX = x;
    foundY = y;
    foundPixel = pixel;
    return true;
  }

  Display* dpy_ = nullptr;
  XImage* img_ = nullptr;
  XShmSegmentInfo shm_{};
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: first_frame RUNS COMMAND [ARG...]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  if (runs < 1) {
    std::fprintf(stderr, "first_frame: RUNS must be at least 1\n");
    return 2;
  }
  RootReader screen;
  if (!screen.Open()) {
    std::fprintf(stderr, "first_frame: cannot read the screen of DISPLAY through shared memory\n");
    return 1;
  }
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const auto quiet = Clock::now();
    while (screen.AnyNotBlack()) {
      if (Clock::now() - quiet > std::chrono::seconds(10)) {
        std::fprintf(stderr, "first_frame: the screen is not black before the start\n");
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_t pid = 0;
    const auto start = Clock::now();
    if (posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
      std::fprintf(stderr, "first_frame: cannot start %s\n", argv[2]);
      return 1;
    }
    bool seen = false;
    while (Clock::now() - start < std::chrono::seconds(20)) {
      if (screen.AnyNotBlack()) {
        seen = true;
        break;
      }
    }
    const double ms = Ms(Clock::now() - start);
    if (const char* keep = std::getenv("FIRST_FRAME_KEEP"); keep != nullptr && seen) screen.Save(keep);
    kill(pid, SIGTERM);
    for (int i = 0; i < 200 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    if (!seen) {
      std::fprintf(stderr, "first_frame: %s showed nothing within 20 s\n", argv[2]);
      return 1;
    }
    std::fprintf(stderr, "run %d: %.1f ms (pixel %06lX at %d,%d)\n", run + 1, ms, screen.foundPixel, screen.foundX,
                 screen.foundY);
    times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  const std::size_t n = times.size();
  std::printf("%.1f\n", n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2);
  return 0;
}
