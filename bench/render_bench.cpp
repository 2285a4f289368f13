// What the emulated display costs: scanning out a frame, and a whole fade
// on virtual time (64 steps of 64 colour-table entries through the ports).
#include <benchmark/benchmark.h>

#include "assets/assets.h"
#include "console/console.h"
#include "console/fades.h"
#include "console/images.h"
#include "host/headless/headless.h"
#include "shell/shell.h"

namespace {

// The multipliers vary neighbouring cells: cell 10 gets character 71 and attribute 130 & 0x7F = 2.
// The mask keeps bit 7, the blink bit, clear.
void FillBusyScreen(pc::Machine& m) {
  std::uint8_t* mem = m.Segment(0xB800);
  for (int cell = 0; cell < 2000; ++cell) {
    mem[2 * cell] = static_cast<std::uint8_t>(cell * 7 + 1);
    mem[2 * cell + 1] = static_cast<std::uint8_t>((cell * 13) & 0x7F);
  }
}

void BM_RenderFrame(benchmark::State& state) {
  host::HeadlessHost h;
  pc::BindMachine(&h.Machine());
  FillBusyScreen(h.Machine());
  // The display state is taken once, before the loop, so the timing covers the scan-out and not
  // the capture.
  const pc::DisplayState s = h.Machine().CurrentDisplay(0);
  auto frame = std::make_unique<pc::FrameBuffer>();
  for (auto _ : state) {
    pc::RenderFrame(s, *frame);
    benchmark::DoNotOptimize(frame->data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMicrosecond);

void BM_LatchFrame(benchmark::State& state) {
  host::HeadlessHost h;
  pc::BindMachine(&h.Machine());
  FillBusyScreen(h.Machine());
  std::uint64_t frame = 0;
  for (auto _ : state) {
    h.Machine().Segment(0xB800)[0] ^= 1;  // a change each frame, so the latch copies
    benchmark::DoNotOptimize(h.Machine().LatchFrame(frame++));
  }
}
BENCHMARK(BM_LatchFrame)->Unit(benchmark::kMicrosecond);

void BM_FadeOutAndIn(benchmark::State& state) {
  host::HeadlessHost h;
  pc::BindMachine(&h.Machine());
  shell::ResetSystem();
  FillBusyScreen(h.Machine());
  for (auto _ : state) {
    // This order matters: FadeOut stores the colours that FadeIn scales back up. The last step of
    // FadeIn restores them exactly, so each pair starts from the same table.
    console::FadeOut();
    console::FadeIn();
  }
  // The waits alone come to 2 x 64 x 4 = 512 ms of virtual time a pair.
  state.counters["virtual_ms_per_pair"] =
      benchmark::Counter(static_cast<double>(h.NowUs()) / 1000.0 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FadeOutAndIn)->Unit(benchmark::kMillisecond);

}  // namespace
