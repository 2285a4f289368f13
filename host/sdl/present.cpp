#include "host/sdl/present.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

namespace host::sdl {

namespace {

using pc::kFrameHeight;
using pc::kFrameWidth;

// Nearest enlargement by whole numbers of the frame's rows [from, to) into
// dst, which holds the whole enlarged picture (pitch in bytes).
void Enlarge(const pc::FrameBuffer& frame, IntScale k, void* dst, int pitch, int from, int to) {
  auto* base = static_cast<std::uint8_t*>(dst);
  const auto rowBytes = static_cast<std::size_t>(kFrameWidth * k.x) * sizeof(pc::Pixel);
  for (int y = from; y < to; ++y) {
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

// One 0..256 step of linear interpolation, two channels at a time.
inline pc::Pixel Mix(pc::Pixel a, pc::Pixel b, std::uint32_t w) {
  const std::uint32_t v = 256 - w;
  const std::uint32_t rb = (((a & 0xFF00FF) * v + (b & 0xFF00FF) * w) >> 8) & 0xFF00FF;
  const std::uint32_t g = (((a & 0x00FF00) * v + (b & 0x00FF00) * w) >> 8) & 0x00FF00;
  return rb | g;
}

struct Tap {
  int i0, i1;
  std::uint32_t w;  // weight of i1, 0..256
};

// Sample positions of a linear resize from n to m (pixel centres aligned).
std::vector<Tap> Taps(int n, int m) {
  std::vector<Tap> taps(static_cast<std::size_t>(m));
  for (int j = 0; j < m; ++j) {
    const double pos = std::clamp((j + 0.5) * n / m - 0.5, 0.0, double(n - 1));
    const int i0 = static_cast<int>(pos);
    taps[static_cast<std::size_t>(j)] = Tap{i0, std::min(i0 + 1, n - 1),
                                            static_cast<std::uint32_t>(std::lround((pos - i0) * 256))};
  }
  return taps;
}

// Linear resize of a 32-bit picture, rows first then columns, so a picture
// that keeps its width (720 shown 720 wide) costs one blend a pixel.
class LinearStretch {
 public:
  void Prepare(int sw, int sh, int dw, int dh) {
    if (sw == sw_ && sh == sh_ && dw == dw_ && dh == dh_) return;
    sw_ = sw, sh_ = sh, dw_ = dw, dh_ = dh;
    xs_ = Taps(sw, dw);
    ys_ = Taps(sh, dh);
    row_.resize(static_cast<std::size_t>(sw));
  }

  // The output rows that read any source row in [from, to).
  std::pair<int, int> RowsReading(int from, int to) const {
    int first = dh_, last = 0;
    for (int y = 0; y < dh_; ++y) {
      const Tap& t = ys_[static_cast<std::size_t>(y)];
      if ((t.i0 >= from && t.i0 < to) || (t.i1 >= from && t.i1 < to)) {
        first = std::min(first, y);
        last = y + 1;
      }
    }
    return {first, std::max(first, last)};
  }

  // Output rows [yFrom, yTo) of the picture Prepare() was given.
  void Run(const pc::Pixel* src, int spitch, pc::Pixel* dst, int dpitch, int yFrom, int yTo) {
    const int sw = sw_, dw = dw_;
    for (int y = yFrom; y < yTo; ++y) {
      const Tap& ty = ys_[static_cast<std::size_t>(y)];
      const pc::Pixel* r0 = src + static_cast<std::ptrdiff_t>(ty.i0) * spitch;
      const pc::Pixel* r1 = src + static_cast<std::ptrdiff_t>(ty.i1) * spitch;
      pc::Pixel* out = dst + static_cast<std::ptrdiff_t>(y) * dpitch;
      pc::Pixel* line = sw == dw ? out : row_.data();
      if (ty.w == 0) {
        std::memcpy(line, r0, static_cast<std::size_t>(sw) * sizeof(pc::Pixel));
      } else {
        for (int x = 0; x < sw; ++x) line[x] = Mix(r0[x], r1[x], ty.w);
      }
      if (sw != dw)
        for (int x = 0; x < dw; ++x) {
          const Tap& tx = xs_[static_cast<std::size_t>(x)];
          out[x] = Mix(line[tx.i0], line[tx.i1], tx.w);
        }
    }
  }

 private:
  int sw_ = 0, sh_ = 0, dw_ = 0, dh_ = 0;
  std::vector<Tap> xs_, ys_;
  std::vector<pc::Pixel> row_;
};

class SurfacePresenter final : public Presenter {
 public:
  explicit SurfacePresenter(SDL_Window* window) : window_(window) {}
  ~SurfacePresenter() override {
    if (staging_) SDL_FreeSurface(staging_);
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
    const int sw = kFrameWidth * k.x, sh = kFrameHeight * k.y;
    // Only the rows that changed since the last frame are drawn again: a
    // blinking cursor costs one text row, not the window.
    int from = 0, to = kFrameHeight;
    const bool whole = fresh_;
    if (!whole) {
      const auto rowBytes = static_cast<std::size_t>(kFrameWidth) * sizeof(pc::Pixel);
      auto same = [&](int y) {
        const std::size_t at = static_cast<std::size_t>(y) * kFrameWidth;
        return std::memcmp(frame.data() + at, shown_.data() + at, rowBytes) == 0;
      };
      while (from < to && same(from)) ++from;
      while (to > from && same(to - 1)) --to;
      if (from == to) return;
    }
    if (fresh_) {
      SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
      fresh_ = false;
    }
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
    pc::Pixel* out = static_cast<pc::Pixel*>(target->pixels) + at.y * pitch + at.x;
    int yFrom = from * k.y, yTo = to * k.y;  // rows of the picture drawn
    if (exact) {
      Enlarge(frame, k, out, target->pitch, from, to);
    } else {
      const pc::Pixel* src = frame.data();
      if (k.x > 1 || k.y > 1) {
        const std::size_t size = static_cast<std::size_t>(sw) * static_cast<std::size_t>(sh);
        if (scaled_.size() != size) {
          scaled_.assign(size, 0);
          from = 0, to = kFrameHeight;
        }
        Enlarge(frame, k, scaled_.data(), sw * 4, from, to);
        src = scaled_.data();
      }
      stretch_.Prepare(sw, sh, dst.w, dst.h);
      std::tie(yFrom, yTo) = stretch_.RowsReading(from * k.y, to * k.y);
      stretch_.Run(src, sw, out, pitch, yFrom, yTo);
    }
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    SDL_Rect changed{dst.x, dst.y + yFrom, dst.w, yTo - yFrom};
    if (target != surface) {
      SDL_Rect part{0, yFrom, dst.w, yTo - yFrom};
      SDL_Rect into = changed;
      SDL_BlitSurface(staging_, &part, surface, &into);
    }
    std::memcpy(shown_.data() + static_cast<std::size_t>(from) * kFrameWidth,
                frame.data() + static_cast<std::size_t>(from) * kFrameWidth,
                static_cast<std::size_t>(to - from) * kFrameWidth * sizeof(pc::Pixel));
    if (whole)
      SDL_UpdateWindowSurface(window_);
    else
      SDL_UpdateWindowSurfaceRects(window_, &changed, 1);
  }

  void Resized() override {
    surface_ = nullptr;
    fresh_ = true;
  }

 private:
  SDL_Window* window_;
  SDL_Surface* surface_ = nullptr;
  SDL_Surface* staging_ = nullptr;
  std::vector<pc::Pixel> scaled_;
  std::vector<pc::Pixel> shown_ = std::vector<pc::Pixel>(static_cast<std::size_t>(kFrameWidth) * kFrameHeight);
  LinearStretch stretch_;
  bool fresh_ = true;
};

class RendererPresenter final : public Presenter {
 public:
  explicit RendererPresenter(SDL_Renderer* renderer) : renderer_(renderer) {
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
  auto p = std::make_unique<RendererPresenter>(renderer);
  if (!p->Ok()) return nullptr;
  return p;
}

}  // namespace host::sdl
