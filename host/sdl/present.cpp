#include "host/sdl/present.h"

#include <SDL_opengl.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "host/sdl/row_changes.h"

namespace host::sdl {

namespace {

using pc::kFrameHeight;
using pc::kFrameWidth;

constexpr int kFramePitch = kFrameWidth * static_cast<int>(sizeof(pc::Pixel));

class SurfacePresenter final : public Presenter {
 public:
  explicit SurfacePresenter(SDL_Window* window) : window_(window) {}
  ~SurfacePresenter() override {
    if (staging_) SDL_FreeSurface(staging_);
  }

  // The frame is scanned out a line at a time as the rows are hashed and
  // drawn; none is kept.
  void Show(const pc::DisplayState& state) override {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;
    if (surface != surface_) {
      surface_ = surface;
      fresh_ = true;
    }
    if (fresh_) changes_.Forget();
    ScannedRows frame(state);
    const auto [from, to] = changes_.Find(frame);
    if (from == to) return;
    const SDL_Rect dst = PictureRect(surface->w, surface->h);
    scaler_.Prepare(dst.w, dst.h);
    const bool whole = fresh_;
    // Only the bars beside the picture need black; the picture covers the rest.
    if (fresh_ && (dst.w != surface->w || dst.h != surface->h))
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    // Our pixels are the layout X11 surfaces use; anything else goes through
    // a staging surface that SDL converts.
    SDL_Surface* target = surface;
    SDL_Rect at = dst;
    if (surface->format->format != SDL_PIXELFORMAT_RGB888) {
      if (staging_ == nullptr || staging_->w != dst.w || staging_->h != dst.h) {
        if (staging_) SDL_FreeSurface(staging_);
        staging_ = SDL_CreateRGBSurfaceWithFormat(0, dst.w, dst.h, 32, SDL_PIXELFORMAT_RGB888);
        if (staging_ == nullptr) return;
      }
      target = staging_;
      at = SDL_Rect{0, 0, dst.w, dst.h};
    }
    if (SDL_MUSTLOCK(target)) SDL_LockSurface(target);
    const int pitch = target->pitch / 4;
    const auto [yFrom, yTo] = scaler_.RowsReading(from, to);
    scaler_.Draw(frame, yFrom, yTo, static_cast<pc::Pixel*>(target->pixels) + at.y * pitch + at.x, pitch);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    SDL_Rect changed{dst.x, dst.y + yFrom, dst.w, yTo - yFrom};
    if (target != surface) {
      SDL_Rect part{0, yFrom, dst.w, yTo - yFrom};
      SDL_Rect into = changed;
      SDL_BlitSurface(staging_, &part, surface, &into);
    }
    changes_.Shown();
    fresh_ = false;
    if (whole)
      SDL_UpdateWindowSurface(window_);
    else
      SDL_UpdateWindowSurfaceRects(window_, &changed, 1);
  }

  void Resized() override {
    surface_ = nullptr;
    fresh_ = true;
  }

  std::string Describe() const override { return "surface path (software), own scaler"; }

 private:
  SDL_Window* window_;
  SDL_Surface* surface_ = nullptr;
  SDL_Surface* staging_ = nullptr;
  FrameScaler scaler_;
  RowChanges changes_;
  bool fresh_ = true;
};

// The GPU scales: the frame goes up as one streaming texture (only the rows
// that changed), is enlarged by whole numbers into a target texture with
// nearest sampling, and that is drawn into the 4:3 rectangle with linear
// sampling. When the picture is a whole multiple, or the frame is not
// enlarged at all, one copy does.
class RendererPresenter final : public Presenter {
 public:
  RendererPresenter(SDL_Renderer* renderer, std::string what) : renderer_(renderer), what_(std::move(what)) {
    frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, kFrameWidth,
                               kFrameHeight);
    if (frame_) SDL_SetTextureBlendMode(frame_, SDL_BLENDMODE_NONE);  // our top byte is no alpha
  }
  ~RendererPresenter() override {
    if (scaled_) SDL_DestroyTexture(scaled_);
    if (frame_) SDL_DestroyTexture(frame_);
    SDL_DestroyRenderer(renderer_);
  }
  bool Ok() const { return frame_ != nullptr; }

  void Show(const pc::DisplayState& state) override {
    pc::FrameBuffer& frame = *pixels_;
    pc::RenderFrame(state, frame);
    if (fresh_) changes_.Forget();
    const auto [from, to] = changes_.Find(frame);
    if (from == to) return;
    const SDL_Rect rows{0, from, kFrameWidth, to - from};
    if (SDL_UpdateTexture(frame_, &rows, frame.data() + static_cast<std::ptrdiff_t>(from) * kFrameWidth,
                          kFramePitch) != 0)
      return;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    const SDL_Rect dst = PictureRect(w, h);
    const IntScale k = WholeScale(dst.w, dst.h);
    const bool exact = dst.w == kFrameWidth * k.x && dst.h == kFrameHeight * k.y;
    SDL_Texture* source = frame_;
    SDL_SetTextureScaleMode(frame_, exact || k.x > 1 || k.y > 1 ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    if (!exact && (k.x > 1 || k.y > 1)) {
      if (scaled_ == nullptr || scaledScale_.x != k.x || scaledScale_.y != k.y) {
        if (scaled_) SDL_DestroyTexture(scaled_);
        scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                    kFrameWidth * k.x, kFrameHeight * k.y);
        scaledScale_ = k;
        if (scaled_) {
          SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
          SDL_SetTextureBlendMode(scaled_, SDL_BLENDMODE_NONE);
        }
      }
      if (scaled_ && SDL_SetRenderTarget(renderer_, scaled_) == 0) {
        SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        source = scaled_;
      }
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, source, nullptr, &dst);
    SDL_RenderPresent(renderer_);
    changes_.Shown();
    fresh_ = false;
  }

  void Resized() override { fresh_ = true; }

  std::string Describe() const override { return what_; }

 private:
  SDL_Renderer* renderer_;
  std::string what_;
  // The texture takes whole rows of a frame.
  std::unique_ptr<pc::FrameBuffer> pixels_ = std::make_unique<pc::FrameBuffer>();
  SDL_Texture* frame_ = nullptr;
  SDL_Texture* scaled_ = nullptr;
  IntScale scaledScale_{0, 0};
  RowChanges changes_;
  bool fresh_ = true;
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The name of the GL implementation under a GL renderer ("llvmpipe (LLVM
// 15.0.6, 256 bits)"); empty for other renderers. The renderer's context is
// the current one right after it is made.
std::string GlRendererName(const SDL_RendererInfo& info) {
  if (std::strncmp(info.name, "opengl", 6) != 0 || SDL_GL_GetCurrentContext() == nullptr) return "";
  using GetString = const GLubyte*(APIENTRY*)(GLenum);
  void* address = SDL_GL_GetProcAddress("glGetString");
  if (address == nullptr) return "";
  GetString getString = nullptr;
  std::memcpy(&getString, &address, sizeof getString);
  const GLubyte* name = getString(GL_RENDERER);
  return name ? reinterpret_cast<const char*>(name) : "";
}

// GL that draws with the CPU: no faster than our scaler, and far heavier.
bool SoftwareGl(const std::string& glName) {
  const std::string n = Lower(glName);
  for (const char* word : {"llvmpipe", "softpipe", "swrast", "software", "gdi generic", "basic render"})
    if (n.find(word) != std::string::npos) return true;
  return false;
}

// Whether this machine has a GPU device at all. On Linux every GPU driver
// shows a device node; without one, GL can only be a software rasteriser.
bool MayHaveGpu() {
#ifdef __linux__
  if (access("/dev/nvidiactl", F_OK) == 0) return true;
  DIR* dri = opendir("/dev/dri");
  if (dri == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dri))
    if (std::strncmp(entry->d_name, "renderD", 7) == 0) found = true;
  closedir(dri);
  return found;
#else
  return true;
#endif
}

// A renderer presenter, or nullptr; with accelerated, only one that draws on
// a GPU.
std::unique_ptr<Presenter> MakeRendererPresenter(SDL_Window* window, bool accelerated, bool forced) {
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, accelerated ? SDL_RENDERER_ACCELERATED : 0);
  if (renderer == nullptr) return nullptr;
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(renderer, &info);
  const std::string glName = GlRendererName(info);
  const bool onGpu = (info.flags & SDL_RENDERER_ACCELERATED) != 0 && std::strcmp(info.name, "software") != 0 &&
                     !SoftwareGl(glName);
  if (accelerated && !onGpu) {
    SDL_DestroyRenderer(renderer);
    return nullptr;
  }
  std::string what = std::string("renderer path (") + info.name;
  if (!glName.empty()) what += " on " + glName;
  what += onGpu ? ", accelerated)" : ", not accelerated)";
  what += ", 720x400 streaming texture scaled by the renderer";
  if (forced) what += ", forced by VORLISK_SDL_PRESENT";
  auto p = std::make_unique<RendererPresenter>(renderer, std::move(what));
  if (!p->Ok()) return nullptr;
  return p;
}

std::unique_ptr<Presenter> MakeSurfacePresenter(SDL_Window* window) {
  if (SDL_GetWindowSurface(window) == nullptr) return nullptr;
  return std::make_unique<SurfacePresenter>(window);
}

}  // namespace

SDL_Rect PictureRect(int w, int h) {
  // 4:3, as large as fits.
  int pw = w, ph = w * 3 / 4;
  if (ph > h) {
    ph = h;
    pw = h * 4 / 3;
  }
  pw = std::max(pw, 1);
  ph = std::max(ph, 1);
  return SDL_Rect{(w - pw) / 2, (h - ph) / 2, pw, ph};
}

bool ParsePresentWay(const char* value, PresentWay& way) {
  if (value == nullptr || *value == '\0' || std::strcmp(value, "auto") == 0) {
    way = PresentWay::Auto;
  } else if (std::strcmp(value, "surface") == 0) {
    way = PresentWay::Surface;
  } else if (std::strcmp(value, "renderer") == 0) {
    way = PresentWay::Renderer;
  } else {
    return false;
  }
  return true;
}

std::unique_ptr<Presenter> MakePresenter(SDL_Window* window, PresentWay way) {
  std::unique_ptr<Presenter> p;
  if (way == PresentWay::Renderer) p = MakeRendererPresenter(window, false, true);
  if (way == PresentWay::Auto && MayHaveGpu()) p = MakeRendererPresenter(window, true, false);
  if (!p) p = MakeSurfacePresenter(window);
  if (!p && way != PresentWay::Renderer) p = MakeRendererPresenter(window, false, false);
  return p;
}

}  // namespace host::sdl
