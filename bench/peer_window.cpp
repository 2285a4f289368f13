// Not a benchmark: the lightest program that does the window's job, for
// window_figures.sh to measure the window host against. A bare SDL2 program
// with a software window (SDL's own window surface, no GL, as the window
// host draws) of a given size, that shows one frame and then waits for a
// key or its close button, sleeping in SDL_WaitEvent. With --audio it also
// plays silence on the default audio device as the program plays its sound
// (48 kHz, 16-bit stereo, 1024-frame pulls, PulseAudio holding 120 ms).
//
//   peer_window [WIDTH HEIGHT] [--audio]
#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace {

// One frame: grey, with a lighter band, so that it is seen as drawn.
void Draw(SDL_Window* window) {
  SDL_Surface* s = SDL_GetWindowSurface(window);
  if (s == nullptr) return;
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0xAA, 0xAA, 0xAA));
  SDL_Rect band{0, s->h / 3, s->w, s->h / 3};
  SDL_FillRect(s, &band, SDL_MapRGB(s->format, 0xFF, 0xFF, 0x55));
  SDL_UpdateWindowSurface(window);
}

void Silence(void*, Uint8* stream, int len) { std::memset(stream, 0, static_cast<std::size_t>(len)); }

bool OpenAudio() {
  setenv("PULSE_LATENCY_MSEC", "120", 0);
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = &Silence;
  SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
  if (dev == 0) return false;
  SDL_PauseAudioDevice(dev, 0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int w = argc > 2 ? std::atoi(argv[1]) : 720;
  const int h = argc > 2 ? std::atoi(argv[2]) : 540;
  const bool audio = argc > 1 && std::strcmp(argv[argc - 1], "--audio") == 0;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  if (audio && !OpenAudio()) return 1;
  SDL_Window* window =
      SDL_CreateWindow("peer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_SHOWN);
  if (window == nullptr) return 1;
  Draw(window);
  SDL_Event ev;
  while (SDL_WaitEvent(&ev)) {
    if (ev.type == SDL_QUIT || ev.type == SDL_KEYDOWN) break;
    if (ev.type == SDL_WINDOWEVENT &&
        (ev.window.event == SDL_WINDOWEVENT_EXPOSED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
      Draw(window);
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
