// The page's host: the emulated PC in WebAssembly, its frames on a canvas,
// its keys from the page's key events, its sound in buffers the page's
// audio context plays, its files in a folder the browser keeps. Every wait
// of the program reaches WaitUntil, which hands the browser back its thread
// (ASYNCIFY) until the next retrace that can show something new, the
// deadline or a key. The page's side is page/page.js; the functions it
// offers are the vk_ imports below, and it calls the exported vk_ functions
// at the bottom.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "detect/cpu_identification.h"
#include "form/application_editor.h"
#include "host/common/host_common.h"
#include "host/web/browser_cpu.h"
#include "host/web/screen_text.h"
#include "host/web/start_screen.h"
#include "host/web/web_keys.h"
#include "pc/cp437.h"
#include "pc/pc.h"
#include "shell/shell.h"

// --- What the page offers (page.js, Module.vorlisk).
EM_ASYNC_JS(void, vk_sleep, (double ms), { await Module.vorlisk.sleep(ms); });
EM_ASYNC_JS(void, vk_wait_start, (), { await Module.vorlisk.waitStart(); });
EM_JS(void, vk_present, (const void* rgba, int y0, int y1, double renderMs),
      { Module.vorlisk.present(rgba, y0, y1, renderMs); });
EM_JS(bool, vk_audio_available, (), { return Module.vorlisk.audio.available(); });
EM_JS(void, vk_audio_wake, (), { Module.vorlisk.audio.wake(); });
EM_JS(void, vk_audio_drop, (), { Module.vorlisk.audio.drop(); });
EM_JS(void, vk_ready, (), { Module.vorlisk.ready(); });
EM_JS(void, vk_waiting, (bool waiting), { Module.vorlisk.waiting = waiting; });
EM_JS(void, vk_ended, (int code, const char* reason), { Module.vorlisk.end(code, UTF8ToString(reason)); });
EM_JS(void, vk_text_changed, (), { Module.vorlisk.textChanged(); });
EM_JS(void, vk_field, (const char* prompt, int column, int row, int length),
      { Module.vorlisk.field(UTF8ToString(prompt), column, row, length); });
EM_JS(void, vk_unsaved, (bool unsaved), { Module.vorlisk.unsaved = unsaved; });
EM_JS(void, vk_choice, (const char* label), { Module.vorlisk.choice(UTF8ToString(label)); });
EM_JS(void, vk_hand_over, (const char* name, const void* bytes, int size),
      { Module.vorlisk.store.handOver(UTF8ToString(name), HEAPU8.slice(bytes, bytes + size)); });
EM_JS(char*, vk_browser_fact, (int which), {
  const f = Module.vorlisk.facts;
  const v = [f.architecture, String(f.bitness), String(f.threads), f.simd ? "1" : "0"][which] || "";
  return allocateUTF8(v);
});
EM_JS(double, vk_time_additions, (double count), { return Module.vorlisk.timeAdditions(count); });

namespace host::web {

namespace {

// The emulated PC's file root: the page's folder that the browser keeps.
constexpr const char* kFileRoot = "/QUORVANE";

// Timing the clock: a few slices, each short enough that the sound and the
// screen are served between them, the fastest taken.
constexpr int kClockSlices = 5;
constexpr double kAdditionsPerSlice = 3.6e7;  // ~12 ms at 3 GHz

std::string BrowserFact(int which) {
  char* s = vk_browser_fact(which);
  std::string out = s ? s : "";
  std::free(s);
  return out;
}

BrowserFacts FactsOfPage() {
  BrowserFacts f;
  f.architecture = BrowserFact(0);
  f.bitness = std::atoi(BrowserFact(1).c_str());
  f.threads = std::atoi(BrowserFact(2).c_str());
  f.simd = BrowserFact(3) == "1";
  return f;
}

// The processor and maths unit as the page can tell them.
class BrowserCpu final : public detect::CpuIdentification {
 public:
  explicit BrowserCpu(BrowserFacts facts) : facts_(std::move(facts)) {}
  std::string CpuNameText() override { return CpuNameOf(facts_); }
  std::uint16_t CpuClockMhz() override {
    std::uint16_t best = 0;
    for (int i = 0; i < kClockSlices; ++i) {
      // The line so far shows, and the page is served, between the slices.
      console::WaitMs(15);
      // A browser that coarsens its clock against fingerprinting gets a
      // longer chain, up to 16 times as long.
      double additions = kAdditionsPerSlice, ms = vk_time_additions(additions);
      while (ms < 5.0 && additions < 16 * kAdditionsPerSlice) {
        additions *= 4;
        ms = vk_time_additions(additions);
      }
      best = std::max(best, MhzFromChain(additions, ms));
    }
    return best;
  }
  std::string FpuNameText() override { return FpuNameOf(facts_); }
  bool WeitekPresent() override { return false; }

 private:
  BrowserFacts facts_;
};

// A keydown the page handed over, for the machine at the next pump.
struct KeyInput {
  bool locksOnly = false;
  pc::KeyEvent event{};
  bool caps = false, num = false;
};

class WebHost final : public pc::HostLink {
 public:
  WebHost() : startUs_(MonotonicUs()) {
    machine_ = std::make_unique<pc::Machine>(*this);
    // The canvas shows the frame pixel for pixel, as a VESA adapter's monitor
    // would.
    machine_->SetVesaBios(true);
    machine_->SetFileRoot(kFileRoot);
  }

  pc::Machine& Machine() { return *machine_; }

  std::uint64_t NowUs() override { return MonotonicUs() - startUs_; }

  void WaitUntil(std::uint64_t deadlineUs, bool wakeOnInput) override {
    // A new tune (or none) since the program last waited: what the page
    // rendered ahead of the old one is not to be heard.
    const std::uint32_t tunes = machine_->Audio().TimerHandlerSets();
    if (tunes != tunesSeen_) {
      tunesSeen_ = tunes;
      vk_audio_drop();
    }
    const std::uint64_t inputBefore = machine_->InputEvents();
    for (;;) {
      Pump();
      LatchDue(std::min(NowUs(), deadlineUs));
      const std::uint64_t now = NowUs();
      if ((wakeOnInput && machine_->InputEvents() != inputBefore) || now >= deadlineUs) {
        TellWaiting(false);
        return;
      }
      std::uint64_t wake = deadlineUs;
      const std::uint64_t next = machine_->NextFrameThatMayChange(pacer_.Next());
      if (next != pc::kForever) wake = std::min(wake, pc::RetraceEndUs(next));
      // Waiting for a key with the screen shown as the program left it (a
      // blink may still change): what a test of the page waits for.
      TellWaiting(deadlineUs == pc::kForever && wakeOnInput && next != pacer_.Next());
      if (wake == pc::kForever) {
        vk_sleep(-1);  // until a key: no timer at all
      } else if (wake > now) {
        // Whole milliseconds, rounded up, so the wait never ends early and
        // spins.
        vk_sleep(std::ceil(static_cast<double>(wake - now) / 1000.0));
      }
    }
  }

  pc::Date LocalDate() override { return host::LocalDate(); }

  void EditingField(std::string_view prompt, int column, int row, int length) override {
    vk_field(pc::ToUtf8(prompt).c_str(), column, row, length);
  }
  void UnsavedInput(bool unsaved) override { vk_unsaved(unsaved); }
  void ChoiceLit(std::string_view label) override { vk_choice(pc::ToUtf8(label).c_str()); }

  // --- From the page, while the program sleeps.
  void Queue(const KeyInput& k) { input_.push_back(k); }
  // A new run starts with none of the keys the last one left unread.
  void DropInput() { input_.clear(); }

  // Shows what the machine holds now, outside a run (the start screen, the
  // screen a program left).
  void ShowNow() { Present(machine_->CurrentDisplay(pacer_.Next())); }

  // The words of the screen last shown.
  const std::string& ShownText() const { return shownText_; }

 private:
  std::uint64_t startUs_;
  std::unique_ptr<pc::Machine> machine_;
  RetracePacer pacer_;
  std::deque<KeyInput> input_;
  std::unique_ptr<pc::FrameBuffer> frame_ = std::make_unique<pc::FrameBuffer>();
  std::unique_ptr<pc::FrameBuffer> shown_ = std::make_unique<pc::FrameBuffer>();
  bool shownValid_ = false;
  // RGBA, as the canvas takes it.
  std::unique_ptr<std::uint32_t[]> rgba_ = std::make_unique<std::uint32_t[]>(pc::kFrameWidth * pc::kFrameHeight);

  ShownCells shownCells_{};
  std::string shownText_;

  std::uint32_t tunesSeen_ = 0;
  bool waiting_ = false;
  void TellWaiting(bool waiting) {
    if (waiting != waiting_) vk_waiting(waiting);
    waiting_ = waiting;
  }

  // Keys go to the machine as its buffer takes them; the rest wait here, so
  // that text typed in one go (a phone keyboard's word, a paste) arrives
  // whole. The break key goes at once.
  void Pump() {
    if (machine_->KeyBufferFull()) {
      const auto brk = std::find_if(input_.begin(), input_.end(),
                                    [](const KeyInput& k) { return !k.locksOnly && pc::IsBreakKey(k.event); });
      if (brk != input_.end()) {
        machine_->KeyPress(brk->event);
        input_.erase(brk);
      }
    }
    while (!input_.empty()) {
      const KeyInput k = input_.front();
      if (!k.locksOnly && machine_->KeyBufferFull() && !pc::IsBreakKey(k.event)) break;
      input_.pop_front();
      if (k.locksOnly) machine_->SetLocks(k.caps, k.num);
      else machine_->KeyPress(k.event);
    }
  }

  void LatchDue(std::uint64_t now) {
    const auto last = pacer_.Latest(now);
    if (!last) return;
    if (machine_->LatchFrame(*last)) Present(machine_->Latched());
    pacer_.PassThrough(*last);
  }

  // Renders the frame and hands the page the rows that changed.
  void Present(const pc::DisplayState& s) {
    const double t0 = emscripten_get_now();
    // What is shown, not what memory holds: the break key's caret is written
    // as the program ends and never shown.
    if (const ShownCells cells = CellsShown(s); cells != shownCells_) {
      shownCells_ = cells;
      shownText_ = ScreenText(cells);
      vk_text_changed();
    }
    pc::RenderFrame(s, *frame_);
    constexpr int w = pc::kFrameWidth;
    int y0 = 0, y1 = pc::kFrameHeight;
    if (shownValid_) {
      while (y0 < y1 && std::equal(frame_->begin() + y0 * w, frame_->begin() + (y0 + 1) * w, shown_->begin() + y0 * w))
        ++y0;
      while (y1 > y0 &&
             std::equal(frame_->begin() + (y1 - 1) * w, frame_->begin() + y1 * w, shown_->begin() + (y1 - 1) * w))
        --y1;
      if (y0 == y1) return;
    }
    for (int i = y0 * w; i < y1 * w; ++i) {
      const pc::Pixel p = (*frame_)[static_cast<std::size_t>(i)];
      rgba_[static_cast<std::size_t>(i)] = 0xFF000000u | (p & 0x0000FF00u) | (p >> 16 & 0xFFu) | (p & 0xFFu) << 16;
    }
    std::copy(frame_->begin() + y0 * w, frame_->begin() + y1 * w, shown_->begin() + y0 * w);
    shownValid_ = true;
    vk_present(rgba_.get(), y0, y1, emscripten_get_now() - t0);
  }
};

WebHost* gHost = nullptr;
char gCode[64], gKey[64];

}  // namespace

}  // namespace host::web

// --- What the page calls.
extern "C" {

EMSCRIPTEN_KEEPALIVE char* vk_code_buffer() { return host::web::gCode; }
EMSCRIPTEN_KEEPALIVE char* vk_key_buffer() { return host::web::gKey; }

// A keydown, its code and key in the two buffers. Returns whether the page
// must keep the browser from acting on it.
EMSCRIPTEN_KEEPALIVE int vk_key(int flags) {
  using namespace host::web;
  if (gHost == nullptr) return 0;
  BrowserKey k;
  k.code = gCode;
  k.key = gKey;
  k.shift = flags & 1;
  k.ctrl = flags & 2;
  k.alt = flags & 4;
  k.altGraph = flags & 8;
  k.meta = flags & 16;
  const KeyOutcome out = KeyFromBrowser(k);
  gHost->Queue(KeyInput{true, {}, (flags & 32) != 0, (flags & 64) != 0});
  if (out.event) gHost->Queue(KeyInput{false, *out.event});
  return out.preventDefault ? 1 : 0;
}

// The lock keys' state, as any key or mouse event tells it.
EMSCRIPTEN_KEEPALIVE void vk_locks(int caps, int num) {
  if (host::web::gHost != nullptr) host::web::gHost->Queue(host::web::KeyInput{true, {}, caps != 0, num != 0});
}

// count frames of the machine's sound as the page plays them: the left
// channel's count floats, then the right's, in a buffer that stays valid
// until the next call.
EMSCRIPTEN_KEEPALIVE const float* vk_render_audio(int count) {
  static std::vector<std::int16_t> frames;
  static std::vector<float> planar;
  const auto n = static_cast<std::size_t>(count);
  frames.resize(2 * n);
  planar.resize(2 * n);
  host::web::gHost->Machine().Audio().Render(frames.data(), n);
  for (std::size_t i = 0; i < n; ++i) {
    planar[i] = static_cast<float>(frames[2 * i]) * (1.0f / 32768.0f);
    planar[n + i] = static_cast<float>(frames[2 * i + 1]) * (1.0f / 32768.0f);
  }
  return planar.data();
}

// Where the hardware cursor is (row * 80 + column, from 0), for a test that
// allows for its blink.
EMSCRIPTEN_KEEPALIVE int vk_cursor_cell() {
  pc::Machine& m = host::web::gHost->Machine();
  return m.PeekByte(0x40, pc::bda::kCursorPos + 1) * 80 + m.PeekByte(0x40, pc::bda::kCursorPos);
}

// The screen's words as last shown: 25 rows of UTF-8, valid until the next
// frame.
EMSCRIPTEN_KEEPALIVE const char* vk_screen_text() { return host::web::gHost->ShownText().c_str(); }

// The colour text memory, for a test that reads the screen's words.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* vk_text_memory() { return host::web::gHost->Machine().Segment(0xB800); }

EMSCRIPTEN_KEEPALIVE int vk_audio_at_rest() { return host::web::gHost->Machine().Audio().AtRest() ? 1 : 0; }

}  // extern "C"

int main() {
  using namespace host::web;
  static WebHost host;
  gHost = &host;
  pc::Machine& m = host.Machine();
  // The start screen with the cursor hidden: nothing on it changes.
  DrawStartScreen(m.Segment(0xB800));
  pc::Regs r;
  r.ax = 0x0100;
  r.cx = 0x2000;
  m.Int(0x10, r);
  host.ShowNow();
  vk_ready();
  static BrowserCpu cpu(FactsOfPage());
  detect::UseCpuIdentification(&cpu);
  // The page's folder is the one that refuses (the browser keeps no files,
  // or no more): what was typed goes to the browser as a download instead.
  static bool handedOver = false;
  host::KeepRefusedSavesBy(
      [](std::string_view cp437Name, const std::string& bytes) {
        const std::string name = pc::ToUtf8(cp437Name);
        vk_hand_over(name.c_str(), bytes.data(), static_cast<int>(bytes.size()));
        handedOver = true;
        return "vorlisk2: the application is handed to the browser as a download, " + name + "\n";
      },
      form::ApplicationFor);
  // Each end waits for a key or a tap to start again, with the kept files
  // as they are.
  for (;;) {
    vk_wait_start();
    host.DropInput();
    m.Reset();
    m.Audio().SetAudioPresent(vk_audio_available());
    if (vk_audio_available()) m.Audio().SetWakeHandler([] { vk_audio_wake(); });
    handedOver = false;
    const int code = host::RunOnHost(m, shell::MainSequence, nullptr);
    // What the program wrote last shows, as a PC's screen keeps it; not
    // after the break key, whose caret was never shown.
    if (code != 255) host.ShowNow();
    std::string reason = code != 0 && code != 255 ? pc::ToUtf8(m.FileFailure()) : "";
    if (handedOver) reason += "; what was typed is handed to the browser as a download";
    vk_ended(code, reason.c_str());
  }
}
