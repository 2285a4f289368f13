// Putting a 720x400 frame on the window at 4:3: whole-number nearest
// enlargement keeps the glyphs sharp, linear filtering covers only what is
// left over. Two ways to draw: a GPU that scales an uploaded texture, or our
// own scaler into the window's surface, for machines without one.
#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "host/sdl/scaler.h"
#include "pc/display.h"

namespace host::sdl {

// Where the 4:3 picture sits in a window of w x h (centred, bars around).
SDL_Rect PictureRect(int w, int h);

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Draws the frame the state shows and shows it; nothing happens when no
  // row changed.
  virtual void Show(const pc::DisplayState& state) = 0;
  // The window changed size or needs redrawing from scratch.
  virtual void Resized() = 0;
  // Which way it draws, for the user: "surface path (software), own scaler".
  virtual std::string Describe() const = 0;
};

// Which way to draw (VORLISK_SDL_PRESENT): the GPU when the machine has one
// that SDL drives, else the surface; or either one forced.
enum class PresentWay { Auto, Surface, Renderer };
// The way a value of VORLISK_SDL_PRESENT names ("surface", "renderer",
// "auto"); unset or empty is Auto, anything else nothing.
bool ParsePresentWay(const char* value, PresentWay& way);

// Makes the presenter for a way. Auto takes an accelerated SDL renderer only
// when it really draws on a GPU (not SDL's software renderer, not OpenGL on a
// software rasteriser), and does not even try on a machine with no GPU
// device, so that GL's libraries stay unloaded there. Renderer takes whatever
// SDL_RENDER_DRIVER picks. Either falls back to the other when it cannot be
// had; nullptr when neither can.
std::unique_ptr<Presenter> MakePresenter(SDL_Window* window, PresentWay way);

}  // namespace host::sdl
