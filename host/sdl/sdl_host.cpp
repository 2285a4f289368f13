#include "host/sdl/sdl_host.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "host/audio/audio_out.h"
#include "host/common/host_common.h"
#include "host/sdl/compose_cache.h"
#include "host/sdl/display_probe.h"
#include "host/sdl/ending_watch.h"
#include "host/sdl/present.h"
#include "host/sdl/sdl_keys.h"
#include "host/sdl/window_icon.h"
#include "pc/pc.h"

// The session bus library SDL's video opens (for input methods) keeps one
// buffer until the process ends; the leak checker of sanitizer builds is told
// so here, where the window host is linked in.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace host::sdl {

namespace {

// After the window is closed the program gets this long to end by itself
// through the break key before it is ended for it.
constexpr std::uint64_t kCloseGraceUs = 300'000;

// CPU time of this thread, for the figures VORLISK_SDL_STATS prints.
std::uint64_t ThreadCpuUs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
}

bool EnvSet(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

// Drivers that start but show nothing to anyone.
bool DriverShowsNothing(const char* driver) {
  return driver == nullptr || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0;
}

// The frame shown at 4:3 without losing a column: 720x540.
constexpr int kPictureWidth = pc::kFrameWidth;
constexpr int kPictureHeight = pc::kFrameWidth * 3 / 4;

// The first window: the largest whole multiple of the 4:3 picture that
// leaves room on the screen, or 640x480 on a small one.
void InitialSize(int& w, int& h) {
  SDL_Rect usable{0, 0, 1024, 768};
  SDL_GetDisplayUsableBounds(0, &usable);
  const int room = std::min(usable.w * 9 / 10 / kPictureWidth, usable.h * 9 / 10 / kPictureHeight);
  if (room >= 1) {
    w = kPictureWidth * room;
    h = kPictureHeight * room;
  } else {
    w = 640;
    h = 480;
  }
}

class WindowHost final : public pc::HostLink {
 public:
  WindowHost(SDL_Window* window, std::unique_ptr<Presenter> presenter, bool verbose)
      : window_(window), presenter_(std::move(presenter)), verbose_(verbose), startUs_(MonotonicUs()) {
    TellWay();
    machine_ = std::make_unique<pc::Machine>(*this);
    // The window shows the frame pixel for pixel, as a VESA adapter's monitor
    // would; the terminal, which shows cells only, claims none.
    machine_->SetVesaBios(true);
    UpdateLocks();
  }

  ~WindowHost() override {
    if (EnvSet("VORLISK_SDL_STATS"))
      std::fprintf(stderr,
                   "sdl host: %s; %llu wake-ups, %llu frames presented: %.1f ms CPU scanning out and "
                   "drawing (%.2f ms a frame); %.1f ms CPU in all; first frame shown %.1f ms after start\n",
                   presenter_->Describe().c_str(), static_cast<unsigned long long>(wakeUps_),
                   static_cast<unsigned long long>(presents_), static_cast<double>(drawUs_) / 1000.0,
                   presents_ ? static_cast<double>(drawUs_) / 1000.0 / static_cast<double>(presents_) : 0.0,
                   static_cast<double>(ThreadCpuUs()) / 1000.0,
                   firstShownUs_ ? static_cast<double>(firstShownUs_ - host::ProcessStartUs()) / 1000.0 : 0.0);
  }

  pc::Machine& Machine() { return *machine_; }

  std::uint64_t NowUs() override { return MonotonicUs() - startUs_; }

  void WaitUntil(std::uint64_t deadlineUs, bool wakeOnInput) override {
    const std::uint64_t inputBefore = machine_->InputEvents();
    for (;;) {
      // Input is looked for at most once a millisecond unless an event woke
      // us: a retrace poll wakes twice a frame and need not ask X each time.
      // The first frame goes up before the window's first events are read:
      // they only ask for it to be drawn again.
      if (presents_ == 0) LatchDue(std::min(NowUs(), deadlineUs));
      if (eventWaiting_ || NowUs() >= lastPumpUs_ + 1000) Pump();
      // The system goes on at the deadline's time, however late we woke: a
      // retrace that ends after it takes what the system draws next.
      LatchDue(std::min(NowUs(), deadlineUs));
      if (redraw_) {
        redraw_ = false;
        ShowFrame();
      }
      const std::uint64_t now = NowUs();
      if (closing_ && !exitThrown_ && now >= closedAtUs_ + kCloseGraceUs) {
        // The program is not reading keys; end it as the break key would.
        exitThrown_ = true;
        throw pc::ProgramExit{255};
      }
      if (wakeOnInput && machine_->InputEvents() != inputBefore) return;
      if (now >= deadlineUs) return;
      std::uint64_t wake = deadlineUs;
      const std::uint64_t next = machine_->NextFrameThatMayChange(pacer_.Next());
      if (next != pc::kForever) wake = std::min(wake, pc::RetraceEndUs(next));
      if (closing_ && !exitThrown_) wake = std::min(wake, closedAtUs_ + kCloseGraceUs);
      if (wake > now) Sleep(wake - now, wake == pc::kForever);
    }
  }

  pc::Date LocalDate() override { return host::LocalDate(); }

  // The program has ended: its last screen stays, with the prompt under it,
  // until a key, the close button or a signal.
  void KeepLastScreen() {
    if (closing_) return;
    machine_->WritePrompt();
    try {
      while (machine_->KeyBufferEmpty() && !closing_) WaitUntil(pc::kForever, true);
    } catch (const pc::ProgramExit&) {
      // the close grace ran out; nothing more to wait for
    }
  }

 private:
  SDL_Window* window_;
  std::unique_ptr<Presenter> presenter_;
  bool verbose_;
  std::uint64_t startUs_;
  std::unique_ptr<pc::Machine> machine_;
  KeyDecoder keys_;
  RetracePacer pacer_;
  bool closing_ = false;
  bool exitThrown_ = false;
  std::uint64_t closedAtUs_ = 0;
  bool fullscreen_ = false;
  std::uint64_t lastPumpUs_ = 0;
  bool eventWaiting_ = true;
  std::uint64_t wakeUps_ = 0, presents_ = 0, drawUs_ = 0;
  bool redraw_ = false;  // the window needs the whole picture again
  std::uint64_t firstShownUs_ = 0;

  // Sleeps until the time is up or an event arrives, whichever is first.
  void Sleep(std::uint64_t us, bool forever) {
    ++wakeUps_;
    SDL_Event ev;
    if (forever) {
      if (SDL_WaitEvent(&ev)) Woken(ev);
    } else if (us >= 1000) {
      // Whole milliseconds only, so the wait never ends early and spins.
      if (SDL_WaitEventTimeout(&ev, static_cast<int>(std::min<std::uint64_t>(us / 1000, 1u << 30))))
        Woken(ev);
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(us));
    }
  }

  void Woken(const SDL_Event& ev) {
    Handle(ev);
    eventWaiting_ = true;  // its companions (a key's text) are still queued
  }

  void Pump() {
    eventWaiting_ = false;
    lastPumpUs_ = NowUs();
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) Handle(ev);
    keys_.EndOfBatch();
    for (const pc::KeyEvent& k : keys_.Take()) machine_->KeyPress(k);
  }

  void Handle(const SDL_Event& ev) {
    switch (ev.type) {
      case SDL_QUIT: Close(); break;
      case SDL_WINDOWEVENT:
        switch (ev.window.event) {
          case SDL_WINDOWEVENT_CLOSE: Close(); break;
          case SDL_WINDOWEVENT_FOCUS_GAINED: UpdateLocks(); break;
          case SDL_WINDOWEVENT_SIZE_CHANGED:
            TellWay();
            [[fallthrough]];
          // A frame skipped while the window was not yet mapped is drawn
          // when it shows; nothing else would draw it until the screen changes.
          // It is drawn once the frame due now is latched, so that a window
          // that shows as the program starts gets its first frame at once.
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_RESTORED:
            presenter_->Resized();
            redraw_ = true;
            break;
          default: break;
        }
        break;
      // A GPU that lost what it held is given the whole frame again.
      case SDL_RENDER_TARGETS_RESET:
        presenter_->Resized();
        ShowFrame();
        break;
      case SDL_KEYDOWN: {
        const SDL_Keysym& k = ev.key.keysym;
        if ((k.scancode == SDL_SCANCODE_RETURN || k.scancode == SDL_SCANCODE_KP_ENTER) && (k.mod & KMOD_ALT)) {
          ToggleFullscreen();
        } else {
          keys_.KeyDown(k.scancode, k.sym, k.mod);
        }
        UpdateLocks();
        break;
      }
      case SDL_KEYUP: UpdateLocks(); break;
      case SDL_TEXTINPUT: keys_.Text(ev.text.text); break;
      default: break;
    }
  }

  // The frame into the window; the first time it reaches a window that
  // shows is kept for the figures.
  void ShowFrame() {
    presenter_->Show(machine_->Latched());
    if (firstShownUs_ == 0 && (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN)) firstShownUs_ = host::MonotonicUs();
  }

  // With --verbose, which way the frames are drawn and at what size.
  void TellWay() {
    if (!verbose_) return;
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    std::fprintf(stderr, "window: %s, %dx%d\n", presenter_->Describe().c_str(), w, h);
  }

  void UpdateLocks() {
    const SDL_Keymod m = SDL_GetModState();
    machine_->SetLocks((m & KMOD_CAPS) != 0, (m & KMOD_NUM) != 0);
  }

  void ToggleFullscreen() {
    fullscreen_ = !fullscreen_;
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    presenter_->Resized();
    ShowFrame();
  }

  void Close() {
    if (closing_) return;
    closing_ = true;
    closedAtUs_ = NowUs();
    SDL_HideWindow(window_);
    machine_->KeyPress(pc::KeyEvent{pc::PcKey::Break, pc::KeyMods{false, true, false}, 0});
  }

  // Latches the last retrace that ended by then; presents it when it changed.
  void LatchDue(std::uint64_t now) {
    const auto last = pacer_.Latest(now);
    if (!last) return;
    if (machine_->LatchFrame(*last)) Present();
    pacer_.PassThrough(*last);
  }

  void Present() {
    if (closing_ || (SDL_GetWindowFlags(window_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED))) return;
    const std::uint64_t t0 = ThreadCpuUs();
    ShowFrame();
    redraw_ = false;
    ++presents_;
    drawUs_ += ThreadCpuUs() - t0;
  }
};

}  // namespace

namespace {

// Whether the probe left the video subsystem open for Run to take over. An
// X server whose last client leaves resets itself, and a second connection
// made right after the probe's races that reset (and may never get a
// window); so the probe's connection is the one the window uses.
bool gProbeHoldsVideo = false;
// What the last look for a display found wrong, for the host's one line.
bool gDisplaySilent = false;
std::string gDisplayProblem;

bool StartVideo() {
  UseComposeCache();
  // Without a GPU, SDL's GL-backed window framebuffer costs far more than
  // drawing the surface ourselves. Both hints are read as video starts.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // INT and TERM are ours (EndingWatch), so that a stuck X connection never
  // leaves them unread; until the window is up they end the process.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// A desktop that has not installed our icon (a program run where it was
// built) still shows it in the task bar.
void SetOwnIcon(SDL_Window* window) {
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(kWindowIconArgb), kWindowIconSize,
                                                         kWindowIconSize, 32, kWindowIconSize * 4,
                                                         SDL_PIXELFORMAT_ARGB8888);
  if (icon == nullptr) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

}  // namespace

bool DisplayAvailable() {
  if (gProbeHoldsVideo) return true;
  if (!EnvSet("DISPLAY") && !EnvSet("WAYLAND_DISPLAY")) return false;
  // SDL tries X first unless told otherwise; a server that takes the
  // connection and never answers is found out before SDL waits on it.
  DisplayProbe probe;
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (EnvSet("DISPLAY") && (driver == nullptr || *driver == '\0' || std::strcmp(driver, "x11") == 0)) {
    const std::string display = std::getenv("DISPLAY");
    const auto wait = DisplayWait();
    switch (probe.Probe(display, wait)) {
      case DisplayAnswer::Answers: break;
      case DisplayAnswer::Silent:
        gDisplaySilent = true;
        gDisplayProblem = "the display " + display + " gives no answer (waited " +
                          std::to_string((wait.count() + 999) / 1000) + " s)";
        return false;
      case DisplayAnswer::NoServer:
        gDisplayProblem = "cannot connect to the display " + display;
        if (!EnvSet("WAYLAND_DISPLAY")) return false;
        break;
    }
  }
  if (!StartVideo()) {
    if (gDisplayProblem.empty()) gDisplayProblem = SDL_GetError();
    return false;
  }
  if (const char* shown = SDL_GetCurrentVideoDriver(); DriverShowsNothing(shown)) {
    gDisplayProblem = std::string("SDL's video driver ") + (shown ? shown : "(none)") + " shows nothing";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  gDisplayProblem.clear();
  gProbeHoldsVideo = true;
  return true;
}

bool DisplaySilent() { return gDisplaySilent; }
const std::string& DisplayProblem() { return gDisplayProblem; }

int Run(const host::RunOptions& options) {
  if (gProbeHoldsVideo) {
    gProbeHoldsVideo = false;  // its hold is ours now
  } else if (!StartVideo()) {
    std::fprintf(stderr, "vorlisk2: cannot open a window: %s\n", SDL_GetError());
    return 1;
  }
  int w = 0, h = 0;
  InitialSize(w, h);
  SDL_Window* window = SDL_CreateWindow("Vorlisk/2", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                        SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
  if (window == nullptr) {
    std::fprintf(stderr, "vorlisk2: cannot open a window: %s\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return 1;
  }
  SDL_SetWindowMinimumSize(window, 320, 240);
  SetOwnIcon(window);
  PresentWay way = PresentWay::Auto;
  if (const char* how = std::getenv("VORLISK_SDL_PRESENT"); !ParsePresentWay(how, way))
    std::fprintf(stderr, "vorlisk2: VORLISK_SDL_PRESENT=%s is none of surface, renderer, auto; drawing as auto\n",
                 how);
  std::unique_ptr<Presenter> presenter = MakePresenter(window, way);
  if (presenter == nullptr) {
    std::fprintf(stderr, "vorlisk2: cannot draw in the window: %s\n", SDL_GetError());
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return 1;
  }
  SDL_StartTextInput();
  int code = 0;
  {
    EndingWatch endings;
    WindowHost host(window, std::move(presenter), options.verbose);
    audio::AudioOut audio;
    if (options.sound) audio.Open(host.Machine().Audio());
    // The code the program ended with, seen on its way out.
    std::optional<int> ended;
    const auto entry = [&] {
      try {
        options.entry();
        ended = 0;
      } catch (const pc::ProgramExit& e) {
        ended = e.code;
        throw;
      }
    };
    code = host::RunOnHost(host.Machine(), entry, [&](bool failed) {
      audio.Close();
      // A run-time error's report stays to be read, as the closing screen
      // does; the break key and a failed run end at once.
      if (options.keepLastScreen && !failed && ended && *ended != 255) host.KeepLastScreen();
      SDL_HideWindow(window);
    });
  }
  SDL_StopTextInput();
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return code;
}

}  // namespace host::sdl
