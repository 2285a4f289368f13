#include "host/audio/audio_out.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstring>

#include "pc/sound.h"

namespace host::audio {

namespace {

// Drivers that open without playing anything: a machine with one of these
// has no sound for the user, so the program should not claim a card.
bool DriverPlaysNothing(const char* driver) {
  return driver == nullptr || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "disk") == 0;
}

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

struct AudioOut::Impl {
  SDL_AudioDeviceID device = 0;
  pc::Sound* sound = nullptr;

  static void Pull(void* user, Uint8* stream, int len) {
    auto* self = static_cast<Impl*>(user);
    const auto frames = static_cast<std::size_t>(len) / (2 * sizeof(std::int16_t));
    self->sound->Render(reinterpret_cast<std::int16_t*>(stream), frames);
  }
};

AudioOut::AudioOut() : impl_(std::make_unique<Impl>()) {}

AudioOut::~AudioOut() { Close(); }

bool AudioOut::Open(pc::Sound& sound) {
  if (impl_->device != 0) return impl_->sound == &sound;
  SilenceAlsa();
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  if (DriverPlaysNothing(SDL_GetCurrentAudioDriver())) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = pc::kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  // About 21 ms: short enough that a beep starts when the key is hit, long
  // enough that the pull wakes the machine rarely.
  want.samples = 1024;
  want.callback = &Impl::Pull;
  want.userdata = impl_.get();
  impl_->sound = &sound;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the device takes, so the
  // machine always renders 48 kHz stereo.
  const SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (dev == 0) {
    impl_->sound = nullptr;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  impl_->device = dev;
  sound.SetAudioPresent(true);
  SDL_PauseAudioDevice(dev, 0);
  return true;
}

void AudioOut::Close() {
  if (impl_->device == 0) return;
  // Closing waits for a running pull to end, so the sound object is not in
  // use once this returns.
  SDL_CloseAudioDevice(impl_->device);
  impl_->device = 0;
  impl_->sound = nullptr;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool AudioOut::IsOpen() const { return impl_->device != 0; }

}  // namespace host::audio
