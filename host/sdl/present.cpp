#include "host/sdl/present.h"

#include <algorithm>
#include <cstring>

namespace host::sdl {

namespace {

using pc::kFrameHeight;
using pc::kFrameWidth;

// Nearest enlargement of the frame by whole numbers into dst (pitch in
// bytes), 32-bit pixels of the same layout.
void Enlarge(const pc::FrameBuffer& frame, IntScale k, void* dst, int pitch) {
  auto* base = static_cast<std::uint8_t*>(dst);
  const auto rowBytes = static_cast<std::size_t>(kFrameWidth * k.x) * sizeof(pc::Pixel);
  for (int y = 0; y < kFrameHeight; ++y) {
    auto* row = reinterpret_cast<pc::Pixel*>(base + static_cast<std::ptrdiff_t>(y * k.y) * pitch);
    const pc::Pixel* src = frame.data() + y * kFrameWidth;
    if (k.x == 1) {
      std::memcpy(row, src, rowBytes);
    } else {
      pc::Pixel* p = row;
      for (int x = 0; x < kFrameWidth; ++x)
        for (int i = 0; i < k.x; ++i) *p++ = src[x];
    }
    for (int i = 1; i < k.y; ++i)
      std::memcpy(base + static_cast<std::ptrdiff_t>(y * k.y + i) * pitch, row, rowBytes);
  }
}

class SurfacePresenter final : public Presenter {
 public:
  explicit SurfacePresenter(SDL_Window* window) : window_(window) {}
  ~SurfacePresenter() override {
    if (scaled_) SDL_FreeSurface(scaled_);
  }

  void Show(const pc::FrameBuffer& frame) override {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;
    if (surface != surface_) {
      surface_ = surface;
      fresh_ = true;
    }
    const SDL_Rect dst = PictureRect(surface->w, surface->h);
    const IntScale k = WholeScale(dst.w, dst.h);
    const bool exact = dst.w == kFrameWidth * k.x && dst.h == kFrameHeight * k.y;
    const bool sameLayout = surface->format->format == SDL_PIXELFORMAT_RGB888;
    if (fresh_) {
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
      fresh_ = false;
    }
    if (exact && sameLayout) {
      if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
      auto* at = static_cast<std::uint8_t*>(surface->pixels) + dst.y * surface->pitch + dst.x * 4;
      Enlarge(frame, k, at, surface->pitch);
      if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    } else {
      if (scaled_ == nullptr || scaled_->w != kFrameWidth * k.x || scaled_->h != kFrameHeight * k.y) {
        if (scaled_) SDL_FreeSurface(scaled_);
        scaled_ = SDL_CreateRGBSurfaceWithFormat(0, kFrameWidth * k.x, kFrameHeight * k.y, 32,
                                                 SDL_PIXELFORMAT_RGB888);
        if (scaled_ == nullptr) return;
      }
      Enlarge(frame, k, scaled_->pixels, scaled_->pitch);
      SDL_Rect to = dst;
      if (!sameLayout || SDL_SoftStretchLinear(scaled_, nullptr, surface, &to) != 0)
        SDL_BlitScaled(scaled_, nullptr, surface, &to);
    }
    SDL_UpdateWindowSurface(window_);
  }

  void Resized() override {
    surface_ = nullptr;
    fresh_ = true;
  }

 private:
  SDL_Window* window_;
  SDL_Surface* surface_ = nullptr;
  SDL_Surface* scaled_ = nullptr;
  bool fresh_ = true;
};

class RendererPresenter final : public Presenter {
 public:
  RendererPresenter(SDL_Window* window, SDL_Renderer* renderer) : window_(window), renderer_(renderer) {
    frame_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, kFrameWidth,
                               kFrameHeight);
    SDL_SetTextureScaleMode(frame_, SDL_ScaleModeNearest);
  }
  ~RendererPresenter() override {
    if (scaled_) SDL_DestroyTexture(scaled_);
    if (frame_) SDL_DestroyTexture(frame_);
    SDL_DestroyRenderer(renderer_);
  }
  bool Ok() const { return frame_ != nullptr; }

  void Show(const pc::FrameBuffer& frame) override {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    const SDL_Rect dst = PictureRect(w, h);
    const IntScale k = WholeScale(dst.w, dst.h);
    SDL_UpdateTexture(frame_, nullptr, frame.data(), kFrameWidth * static_cast<int>(sizeof(pc::Pixel)));
    SDL_Texture* source = frame_;
    if (!(dst.w == kFrameWidth * k.x && dst.h == kFrameHeight * k.y) && (k.x > 1 || k.y > 1)) {
      if (scaled_ == nullptr || scaledScale_.x != k.x || scaledScale_.y != k.y) {
        if (scaled_) SDL_DestroyTexture(scaled_);
        scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                    kFrameWidth * k.x, kFrameHeight * k.y);
        scaledScale_ = k;
        if (scaled_) SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
      }
      if (scaled_ && SDL_SetRenderTarget(renderer_, scaled_) == 0) {
        SDL_RenderCopy(renderer_, frame_, nullptr, nullptr);
        SDL_SetRenderTarget(renderer_, nullptr);
        source = scaled_;
      }
    } else {
      SDL_SetTextureScaleMode(frame_, (k.x > 1 || k.y > 1) ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, source, nullptr, &dst);
    SDL_RenderPresent(renderer_);
  }

  void Resized() override {}

 private:
  SDL_Window* window_;
  SDL_Renderer* renderer_;
  SDL_Texture* frame_ = nullptr;
  SDL_Texture* scaled_ = nullptr;
  IntScale scaledScale_{0, 0};
};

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

IntScale WholeScale(int w, int h) {
  return IntScale{std::max(1, w / kFrameWidth), std::max(1, h / kFrameHeight)};
}

std::unique_ptr<Presenter> MakeSurfacePresenter(SDL_Window* window) {
  return std::make_unique<SurfacePresenter>(window);
}

std::unique_ptr<Presenter> MakeRendererPresenter(SDL_Window* window) {
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  if (renderer == nullptr) return nullptr;
  auto p = std::make_unique<RendererPresenter>(window, renderer);
  if (!p->Ok()) return nullptr;
  return p;
}

}  // namespace host::sdl
