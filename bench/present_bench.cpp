// What the window's surface path costs the CPU a frame, apart from X: finding
// the rows that changed, and scaling the whole frame to the picture (the
// white flash does both every retrace).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "host/sdl/row_changes.h"
#include "host/sdl/scaler.h"

namespace {

std::unique_ptr<pc::FrameBuffer> BusyFrame() {
  auto frame = std::make_unique<pc::FrameBuffer>();
  for (std::size_t i = 0; i < frame->size(); ++i) (*frame)[i] = static_cast<pc::Pixel>((i * 2654435761u) & 0xFFFFFF);
  return frame;
}

void BM_ScaleWholeFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const auto frame = BusyFrame();
  std::vector<pc::Pixel> picture(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
  host::sdl::FrameScaler scaler;
  scaler.Prepare(w, h);
  for (auto _ : state) {
    scaler.Draw(*frame, 0, h, picture.data(), w);
    benchmark::DoNotOptimize(picture.data());
  }
  state.SetItemsProcessed(state.iterations());
}
// A 720x540 window; 1440x1080 (2x2, then linear down the rows); full screen
// at 1600x1200 (linear across, 3x down).
BENCHMARK(BM_ScaleWholeFrame)
    ->Args({720, 540})
    ->Args({1440, 1080})
    ->Args({1600, 1200})
    ->Unit(benchmark::kMicrosecond);

void BM_FindChangedRows(benchmark::State& state) {
  auto frame = BusyFrame();
  host::sdl::RowChanges changes;
  changes.Find(*frame);
  changes.Shown();
  for (auto _ : state) {
    (*frame)[0] ^= 1;  // the whole frame is hashed each time, changed or not
    benchmark::DoNotOptimize(changes.Find(*frame));
  }
}
BENCHMARK(BM_FindChangedRows)->Unit(benchmark::kMicrosecond);

}  // namespace
