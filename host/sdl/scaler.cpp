#include "host/sdl/scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host::sdl {

namespace {

using pc::kFrameHeight;
using pc::kFrameWidth;
using pc::Pixel;
using Tap = FrameScaler::Tap;

// n frame lines enlarged k times by repeating them, then resized linearly to
// m (pixel centres aligned), as one map of the m lines onto the frame's.
std::vector<Tap> Map(int n, int k, int m) {
  const int e = n * k;
  std::vector<Tap> taps(static_cast<std::size_t>(m));
  for (int j = 0; j < m; ++j) {
    const double pos = std::clamp((j + 0.5) * e / m - 0.5, 0.0, double(e - 1));
    const int i0 = static_cast<int>(pos);
    const int i1 = std::min(i0 + 1, e - 1);
    const auto w = static_cast<std::uint16_t>(std::lround((pos - i0) * 256));
    // Two neighbours of the enlarged picture that repeat one frame line
    // blend into that line itself.
    const auto s0 = static_cast<std::uint16_t>(i0 / k);
    taps[static_cast<std::size_t>(j)] = Tap{s0, i1 / k == s0 ? std::uint16_t{0} : w};
  }
  return taps;
}

// One 0..256 step of linear interpolation, two channels at a time.
inline Pixel Mix(Pixel a, Pixel b, std::uint32_t w) {
  const std::uint32_t v = 256 - w;
  const std::uint32_t rb = (((a & 0xFF00FF) * v + (b & 0xFF00FF) * w) >> 8) & 0xFF00FF;
  const std::uint32_t g = (((a & 0x00FF00) * v + (b & 0x00FF00) * w) >> 8) & 0x00FF00;
  return rb | g;
}

// Four pixels in one 16-byte register, as 16-bit lanes (two channels each)
// or 32-bit ones (a pixel each). Vector types the compiler maps onto SSE2,
// NEON or plain registers alike.
using Lanes16 = std::uint16_t __attribute__((vector_size(16)));
using Lanes32 = std::uint32_t __attribute__((vector_size(16)));

// Mix for four pixels at once, each 16-bit lane holding two channels split
// so that every product has 16 bits of room; w and v = 256 - w per lane.
inline Lanes16 Mix4(Lanes16 a, Lanes16 b, Lanes16 w, Lanes16 v) {
  const Lanes16 low = Lanes16{} + std::uint16_t{0xFF};
  const Lanes16 even = ((a & low) * v + (b & low) * w) >> 8;
  const Lanes16 odd = ((a >> 8) * v + (b >> 8) * w) >> 8;
  return even | (odd << 8);
}

// Mix of two frame lines with one weight.
void BlendLines(const Pixel* a, const Pixel* b, Pixel* out, std::uint16_t w) {
  static_assert(kFrameWidth % 4 == 0);
  const Lanes16 wv = Lanes16{} + w;
  const Lanes16 vv = Lanes16{} + static_cast<std::uint16_t>(256 - w);
  for (int x = 0; x < kFrameWidth; x += 4) {
    Lanes16 pa, pb;
    std::memcpy(&pa, a + x, sizeof pa);
    std::memcpy(&pb, b + x, sizeof pb);
    const Lanes16 mixed = Mix4(pa, pb, wv, vv);
    std::memcpy(out + x, &mixed, sizeof mixed);
  }
}

// A line resized by the column map: pixel x is line[from[x]] mixed with its
// right neighbour by weights[2x] (each weight twice, once a lane).
void ResizeLine(const Pixel* line, const std::uint16_t* from, const std::uint16_t* weights, Pixel* out, int pixels) {
  const Lanes16 full = Lanes16{} + std::uint16_t{256};
  int x = 0;
  for (; x + 4 <= pixels; x += 4) {
    const std::uint16_t* f = from + x;
    const Lanes32 a32 = {line[f[0]], line[f[1]], line[f[2]], line[f[3]]};
    const Lanes32 b32 = {line[f[0] + 1], line[f[1] + 1], line[f[2] + 1], line[f[3] + 1]};
    Lanes16 pa, pb, wv;
    std::memcpy(&pa, &a32, sizeof pa);
    std::memcpy(&pb, &b32, sizeof pb);
    std::memcpy(&wv, weights + 2 * x, sizeof wv);
    const Lanes16 mixed = Mix4(pa, pb, wv, full - wv);
    std::memcpy(out + x, &mixed, sizeof mixed);
  }
  for (; x < pixels; ++x) out[x] = Mix(line[from[x]], line[from[x] + 1], weights[2 * x]);
}

// Every pixel twice, four at a time.
void Double(const Pixel* line, Pixel* out) {
  for (int x = 0; x < kFrameWidth; x += 4) {
    Lanes32 p;
    std::memcpy(&p, line + x, sizeof p);
    const Lanes32 lo = __builtin_shufflevector(p, p, 0, 0, 1, 1);
    const Lanes32 hi = __builtin_shufflevector(p, p, 2, 2, 3, 3);
    std::memcpy(out + 2 * x, &lo, sizeof lo);
    std::memcpy(out + 2 * x + 4, &hi, sizeof hi);
  }
}

}  // namespace

IntScale WholeScale(int w, int h) {
  return IntScale{std::max(1, w / kFrameWidth), std::max(1, h / kFrameHeight)};
}

void FrameScaler::Prepare(int w, int h) {
  if (w == w_ && h == h_) return;
  w_ = w, h_ = h;
  k_ = WholeScale(w, h);
  exactX_ = w == kFrameWidth * k_.x;
  rows_ = Map(kFrameHeight, k_.y, h);
  colFrom_.clear();
  colWeights_.clear();
  for (Tap t : Map(kFrameWidth, k_.x, w)) {
    // A column that reads the last pixel alone would read past the line
    // with no weight; it reads its left neighbour, weighted wholly away.
    if (t.i == kFrameWidth - 1) t = Tap{static_cast<std::uint16_t>(kFrameWidth - 2), 256};
    colFrom_.push_back(t.i);
    colWeights_.insert(colWeights_.end(), 2, t.w);
  }
}

std::pair<int, int> FrameScaler::RowsReading(int from, int to) const {
  auto reads = [&](const Tap& t) {
    const int last = t.w != 0 ? t.i + 1 : t.i;
    return last >= from && t.i < to;
  };
  // The map only goes down the frame, so the rows that read a band of it are
  // one band of the picture.
  int first = 0;
  const int h = Height();
  while (first < h && !reads(rows_[static_cast<std::size_t>(first)])) ++first;
  int end = first;
  while (end < h && reads(rows_[static_cast<std::size_t>(end)])) ++end;
  return {first, end};
}

void FrameScaler::Widen(const Pixel* line, Pixel* out) const {
  if (!exactX_) {
    ResizeLine(line, colFrom_.data(), colWeights_.data(), out, w_);
    return;
  }
  switch (k_.x) {
    case 1: std::memcpy(out, line, kFrameWidth * sizeof(Pixel)); break;
    case 2: Double(line, out); break;
    default:
      for (int x = 0; x < kFrameWidth; ++x)
        for (int i = 0; i < k_.x; ++i) *out++ = line[x];
  }
}

const Pixel* ScannedRows::Row(int i) {
  for (const Line& l : lines_)
    if (l.row == i) return l.px.data();
  Line& l = lines_[next_];
  next_ = (next_ + 1) % lines_.size();
  scan_.Line(i, l.px.data());
  l.row = i;
  return l.px.data();
}

void FrameScaler::Draw(FrameRows& frame, int yFrom, int yTo, Pixel* dst, std::ptrdiff_t pitch) {
  const std::size_t rowBytes = static_cast<std::size_t>(w_) * sizeof(Pixel);
  for (int y = yFrom; y < yTo; ++y) {
    Pixel* out = dst + y * pitch;
    const Tap t = rows_[static_cast<std::size_t>(y)];
    // Picture rows that read the same are copies of the one above.
    if (y > yFrom && rows_[static_cast<std::size_t>(y - 1)] == t) {
      std::memcpy(out, out - pitch, rowBytes);
      continue;
    }
    const Pixel* line = frame.Row(t.i);
    const Pixel* below = t.w != 0 ? frame.Row(t.i + 1) : nullptr;
    if (t.w != 0 && exactX_ && k_.x == 1) {
      BlendLines(line, below, out, t.w);
      continue;
    }
    if (t.w != 0) {
      BlendLines(line, below, blended_.data(), t.w);
      line = blended_.data();
    }
    Widen(line, out);
  }
}

}  // namespace host::sdl
