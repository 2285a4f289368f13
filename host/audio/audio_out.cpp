#include "host/audio/audio_out.h"

#include <SDL.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/common/host_common.h"
#include "pc/sound.h"

namespace host::audio {

namespace {

// Drivers that open without playing anything: a machine with one of these
// has no sound for the user, so the program should not claim a card. The
// disk driver told where to write plays to that file, for whoever asked.
bool DriverPlaysNothing(const char* driver) {
  if (driver == nullptr || std::strcmp(driver, "dummy") == 0) return true;
  return std::strcmp(driver, "disk") == 0 && SDL_getenv("SDL_DISKAUDIOFILE") == nullptr;
}

// The music is background, so PulseAudio may hold 120 ms of it (with the
// pull rendered ahead, Enter to the next tune stays under 150 ms): it then
// asks for more every 40 ms instead of every 5 ms, as it does for a stream
// as long as one 1024-frame pull, and the pull wakes that much less often.
// A figure the user gave stands.
constexpr const char* kPulseLatencyMs = "120";

// ALSA reports a machine without a sound card with a page of messages on
// stderr; a missing card is no error here. Its library is the one SDL loads
// (if at all), so quieting it here quiets SDL's use of it.
extern "C" void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
  static const bool done = [] {
    void* lib = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (lib == nullptr) return false;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto set = reinterpret_cast<int (*)(Handler)>(dlsym(lib, "snd_lib_error_set_handler"));
    if (set != nullptr) set(&QuietAlsa);
    return true;  // stays loaded: the handler must outlive SDL's use
  }();
  (void)done;
}

}  // namespace

// Letting the device go while the sound rests is a handoff between three
// threads. The pull (SDL's thread) renders and notices a rest; the system
// thread notices a wake (in Sound, as it makes something sound); neither
// opens or closes anything: SDL does not allow it from inside the pull, and
// a close waits for the device to drain (40 ms; on PulseAudio's null sink up
// to two seconds for a young stream), which must not hold the system up. Both just tell
// the keeper, which alone opens and closes the device while AudioOut is
// open. It closes, rather than pauses: a paused SDL 2 device still pulls
// silence at the full rate. And it closes only if the sound still rests
// then; a wake that comes later is seen after the close and opens the device
// again, so none is lost.
struct AudioOut::Impl {
  bool takeSilentDrivers = false;
  pc::Sound* sound = nullptr;
  SDL_AudioSpec want{};

  // The keeper's while it runs; the system thread's before and after.
  SDL_AudioDeviceID device = 0;
  std::atomic<bool> pulling{false};

  std::mutex lock;
  std::condition_variable told;
  bool rest = false, wake = false, quit = false;  // under lock
  std::thread keeper;

  // The pull's own, reset by whoever opens the device (no pull runs then).
  bool restTold = false;
  std::size_t leadIn = 0;

  static void Pull(void* user, Uint8* stream, int len) {
    auto* self = static_cast<Impl*>(user);
    const auto frames = static_cast<std::size_t>(len) / (2 * sizeof(std::int16_t));
    auto* out = reinterpret_cast<std::int16_t*>(stream);
    if (self->leadIn > 0) {
      // A fresh stream may lose the start of its first buffer (PulseAudio
      // drops up to a quarter of it): start from silence, and let the sound
      // go on from where it rested.
      std::fill_n(out, 2 * frames, std::int16_t{0});
      self->leadIn -= std::min(self->leadIn, frames);
      return;
    }
    self->sound->Render(out, frames);
    const bool atRest = self->sound->AtRest();
    if (atRest && !self->restTold) self->Tell(self->rest);
    self->restTold = atRest;
  }

  void Tell(bool& what) {
    {
      std::lock_guard guard(lock);
      what = true;
    }
    told.notify_one();
  }

  // No pull runs meanwhile.
  SDL_AudioDeviceID OpenDevice() {
    const host::HostSignalsHeld blocked;
    restTold = false;
    leadIn = want.samples;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the device takes, so the
    // machine always renders 48 kHz stereo in buffers of want.samples.
    const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev != 0) SDL_PauseAudioDevice(dev, 0);
    pulling = dev != 0;
    return dev;
  }

  void CloseDevice() {
    // Waits for a pull that runs to end; the last second it gave was zeros,
    // so what the device drops of its buffer is silence.
    SDL_CloseAudioDevice(device);
    device = 0;
    pulling = false;
  }

  void Keep() {
    std::unique_lock guard(lock);
    for (;;) {
      told.wait(guard, [this] { return rest || wake || quit; });
      if (quit) return;
      const bool open = wake;
      rest = wake = false;
      guard.unlock();
      // A rest told before a wake is over.
      if (open && device == 0) device = OpenDevice();
      else if (!open && device != 0 && sound->AtRest()) CloseDevice();
      guard.lock();
    }
  }
};

AudioOut::AudioOut(bool takeSilentDrivers) : impl_(std::make_unique<Impl>()) {
  impl_->takeSilentDrivers = takeSilentDrivers;
}

AudioOut::~AudioOut() { Close(); }

bool AudioOut::Open(pc::Sound& sound) {
  Impl& s = *impl_;
  if (s.sound != nullptr) return s.sound == &sound;
  SilenceAlsa();
  setenv("PULSE_LATENCY_MSEC", kPulseLatencyMs, /*overwrite=*/0);
  const host::HostSignalsHeld blocked;
  // The disk driver warns on stderr that it writes to a file, which the user
  // asked for; in the terminal host the line would land on the screen.
  SDL_LogSetPriority(SDL_LOG_CATEGORY_AUDIO, SDL_NUM_LOG_PRIORITIES);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  if (!s.takeSilentDrivers && DriverPlaysNothing(SDL_GetCurrentAudioDriver())) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  s.want = SDL_AudioSpec{};
  s.want.freq = pc::kSampleRate;
  s.want.format = AUDIO_S16SYS;
  s.want.channels = 2;
  // About 21 ms a pull: rendered ahead on top of what the device holds, so
  // no longer (drivers other than PulseAudio wake once a pull).
  s.want.samples = 1024;
  s.want.callback = &Impl::Pull;
  s.want.userdata = &s;
  s.sound = &sound;
  s.device = s.OpenDevice();
  if (s.device == 0) {
    s.sound = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  sound.SetAudioPresent(true);
  sound.SetWakeHandler([&s] { s.Tell(s.wake); });
  s.keeper = std::thread([&s] { s.Keep(); });
  return true;
}

void AudioOut::Close() {
  Impl& s = *impl_;
  if (s.sound == nullptr) return;
  // A tune stopped as the program ends still fades out over a few
  // milliseconds: let the device render that before it goes, so the sound
  // ends in silence, not in a cut. Bounded, for a sound that plays on.
  for (int i = 0; i < 50 && s.pulling && !s.sound->Quiet(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  s.sound->SetWakeHandler(nullptr);
  s.Tell(s.quit);
  s.keeper.join();
  // Closing waits for a running pull to end, so the sound object is not in
  // use once this returns.
  if (s.device != 0) s.CloseDevice();
  s.sound = nullptr;
  s.rest = s.wake = s.quit = false;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioOut::IsOpen() const { return impl_->sound != nullptr; }

bool AudioOut::Pulling() const { return impl_->pulling; }

}  // namespace host::audio
