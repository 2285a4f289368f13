// Not a benchmark: the lightest program that does the window's job, for
// window_figures.sh to measure the window host against. A bare SDL2 program
// with a software window (SDL's own window surface, no GL, as the window
// host draws) of a given size, that shows one frame and then waits for a
// key or its close button, sleeping in SDL_WaitEvent.
//
//   peer_window [WIDTH HEIGHT]
#include <SDL.h>

#include <cstdlib>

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

}  // namespace

int main(int argc, char** argv) {
  const int w = argc > 2 ? std::atoi(argv[1]) : 720;
  const int h = argc > 2 ? std::atoi(argv[2]) : 540;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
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
