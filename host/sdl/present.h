// Putting a 720x400 frame on the window at 4:3: whole-number nearest
// enlargement keeps the glyphs sharp, linear filtering covers only what is
// left over. Two ways to draw, picked by what the machine has.
#pragma once

#include <SDL.h>

#include <memory>

#include "pc/display.h"

namespace host::sdl {

// Where the 4:3 picture sits in a window of w x h (centred, bars around).
SDL_Rect PictureRect(int w, int h);

// The whole-number enlargement of 720x400 that fits in a picture of w x h
// (at least 1 each way).
struct IntScale {
  int x, y;
};
IntScale WholeScale(int w, int h);

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Draws the frame and shows it.
  virtual void Show(const pc::FrameBuffer& frame) = 0;
  // The window changed size or needs redrawing from scratch.
  virtual void Resized() = 0;
};

// Draws into the window's own surface with our scaler: no GPU, no GL.
std::unique_ptr<Presenter> MakeSurfacePresenter(SDL_Window* window);
// Draws through an SDL renderer (whichever SDL_HINT_RENDER_DRIVER picks);
// nullptr when none can be made.
std::unique_ptr<Presenter> MakeRendererPresenter(SDL_Window* window);

}  // namespace host::sdl
