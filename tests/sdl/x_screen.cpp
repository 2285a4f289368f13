#include "tests/sdl/x_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "util/png_out.h"

extern char** environ;

namespace testing_x {

namespace {

void PinTo(int cpu) {
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// fork and exec, with the descriptors and the CPU set up in the child.
pid_t ForkExec(const std::vector<std::string>& argv, const std::vector<std::string>& env, int outFd, int cpu) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& mine : env)
      if (entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1)) replaced = true;
    if (!replaced) envStrings.push_back(entry);
  }
  for (const auto& mine : env) envStrings.push_back(mine);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // A test that crashes takes its program with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  PinTo(cpu);
  const int devNull = open("/dev/null", O_RDWR);
  dup2(devNull, 0);
  dup2(outFd >= 0 ? outFd : devNull, 1);
  dup2(outFd >= 0 ? outFd : devNull, 2);
  for (int fd = 3; fd < 256; ++fd) close(fd);
  execve(args[0], args.data(), envp.data());
  _exit(127);
}

}  // namespace

bool Image::AnyNotBlack() const {
  for (const std::uint32_t p : px)
    if ((p & 0xFFFFFF) != 0) return true;
  return false;
}

struct XScreen::Connection {
  Display* dpy = nullptr;
  ~Connection() {
    if (dpy) XCloseDisplay(dpy);
  }
};

XScreen::XScreen(std::string display) : display_(std::move(display)) {}
XScreen::~XScreen() = default;

bool XScreen::Open() {
  if (c_) return c_->dpy != nullptr;
  c_ = std::make_unique<Connection>();
  c_->dpy = XOpenDisplay(display_.c_str());
  return c_->dpy != nullptr;
}

Image XScreen::Grab() {
  Image img;
  if (!Open()) return img;
  Display* dpy = c_->dpy;
  const Window root = DefaultRootWindow(dpy);
  XWindowAttributes attrs{};
  XGetWindowAttributes(dpy, root, &attrs);
  XImage* xi = XGetImage(dpy, root, 0, 0, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height),
                         AllPlanes, ZPixmap);
  if (xi == nullptr) return img;
  img.w = xi->width;
  img.h = xi->height;
  img.px.resize(static_cast<std::size_t>(img.w) * static_cast<std::size_t>(img.h));
  const bool plain = xi->bits_per_pixel == 32 && xi->red_mask == 0xFF0000 && xi->green_mask == 0xFF00 &&
                     xi->blue_mask == 0xFF && xi->byte_order == LSBFirst;
  for (int y = 0; y < img.h; ++y) {
    std::uint32_t* row = &img.px[static_cast<std::size_t>(y) * static_cast<std::size_t>(img.w)];
    if (plain) {
      const auto* src = reinterpret_cast<const std::uint32_t*>(xi->data + static_cast<std::ptrdiff_t>(y) * xi->bytes_per_line);
      for (int x = 0; x < img.w; ++x) row[x] = src[x] & 0xFFFFFF;
    } else {
      for (int x = 0; x < img.w; ++x) {
        const unsigned long p = XGetPixel(xi, x, y);
        auto channel = [p](unsigned long mask) {
          if (mask == 0) return 0u;
          int shift = 0;
          while (!((mask >> shift) & 1)) ++shift;
          const unsigned long max = mask >> shift;
          return static_cast<unsigned>(((p & mask) >> shift) * 255 / max);
        };
        row[x] = channel(xi->red_mask) << 16 | channel(xi->green_mask) << 8 | channel(xi->blue_mask);
      }
    }
  }
  XDestroyImage(xi);
  return img;
}

namespace {

// Top-level windows that show.
std::vector<Window> MappedTopLevels(Display* dpy) {
  std::vector<Window> out;
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &rootReturn, &parent, &children, &n)) return out;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable) out.push_back(children[i]);
  }
  if (children) XFree(children);
  return out;
}

}  // namespace

Image XScreen::WindowIcon() {
  Image icon;
  if (!Open()) return icon;
  Display* dpy = c_->dpy;
  const auto windows = MappedTopLevels(dpy);
  if (windows.empty()) return icon;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(dpy, windows.back(), XInternAtom(dpy, "_NET_WM_ICON", False), 0, 1L << 20, False,
                         XA_CARDINAL, &type, &format, &count, &after, &data) != Success)
    return icon;
  // Xlib hands format-32 items over as longs: width, height, the pixels.
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  if (data != nullptr && format == 32 && count >= 2) {
    const unsigned long w = items[0], h = items[1];
    if (w > 0 && h > 0 && count >= 2 + w * h) {
      icon.w = static_cast<int>(w);
      icon.h = static_cast<int>(h);
      for (unsigned long i = 0; i < w * h; ++i) icon.px.push_back(static_cast<std::uint32_t>(items[2 + i]));
    }
  }
  if (data != nullptr) XFree(data);
  return icon;
}

int XScreen::MappedWindows() {
  if (!Open()) return 0;
  return static_cast<int>(MappedTopLevels(c_->dpy).size());
}

bool XScreen::Key(const char* keysym) {
  if (!Open()) return false;
  Display* dpy = c_->dpy;
  const auto windows = MappedTopLevels(dpy);
  if (windows.empty()) return false;
  const KeySym sym = XStringToKeysym(keysym);
  if (sym == NoSymbol) return false;
  XKeyEvent ev{};
  ev.display = dpy;
  ev.window = windows.back();
  ev.root = DefaultRootWindow(dpy);
  ev.subwindow = None;
  ev.time = CurrentTime;
  ev.same_screen = True;
  ev.keycode = XKeysymToKeycode(dpy, sym);
  ev.type = KeyPress;
  XSendEvent(dpy, ev.window, True, KeyPressMask, reinterpret_cast<XEvent*>(&ev));
  ev.type = KeyRelease;
  XSendEvent(dpy, ev.window, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&ev));
  XSync(dpy, False);
  return true;
}

bool XScreen::CloseWindow() {
  if (!Open()) return false;
  Display* dpy = c_->dpy;
  const auto windows = MappedTopLevels(dpy);
  if (windows.empty()) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = windows.back();
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, ev.xclient.window, False, NoEventMask, &ev);
  XSync(dpy, False);
  return true;
}

bool XScreen::WindowRect(int& x, int& y, int& w, int& h) {
  if (!Open()) return false;
  Display* dpy = c_->dpy;
  const auto windows = MappedTopLevels(dpy);
  if (windows.empty()) return false;
  XWindowAttributes a{};
  if (!XGetWindowAttributes(dpy, windows.back(), &a)) return false;
  Window child = 0;
  XTranslateCoordinates(dpy, windows.back(), DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
  w = a.width;
  h = a.height;
  return true;
}

bool SavePng(const Image& img, const std::string& path) {
  if (img.w == 0 || img.h == 0) return false;
  return util::WritePng(path, img.px.data(), img.w, img.h);
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& display, const std::string& outputFile,
            int cpu) {
  const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const pid_t pid = ForkExec(argv, {"DISPLAY=" + display}, out, cpu);
  if (out >= 0) close(out);
  return pid;
}

int WaitExit(pid_t pid, int timeoutMs) {
  for (int waited = 0;; waited += 10) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (r < 0 || waited >= timeoutMs) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

Burner::Burner(int cpu) {
  pid_ = fork();
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    PinTo(cpu);
    volatile int spin = 0;
    while (spin == 0) {
    }
    _exit(0);
  }
}

Burner::~Burner() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

int LastAllowedCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
    if (CPU_ISSET(cpu, &set)) return cpu;
  return -1;
}

}  // namespace testing_x
