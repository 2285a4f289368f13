// The animations on the real clock: each effect's wall time against its
// nominal time (its waits plus the retraces it waits for). A host wakes a
// little late from every sleep; the ratio shows whether that adds up over an
// effect's many short waits.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include "console/console.h"
#include "console/display.h"
#include "console/fades.h"
#include "console/images.h"
#include "host/headless/headless.h"
#include "shell/animations.h"

namespace {

constexpr double kFrameMs = pc::kFrameUs / 1000.0;

// Plays an effect once an iteration on a real-clock host; `sync` runs first,
// untimed, so that retrace-paced effects start at a known point of the frame.
void PlayOnRealClock(benchmark::State& state, double nominalMs, const std::function<void()>& effect,
                     const std::function<void()>& sync = [] {}) {
  host::HeadlessHost::Options options;
  options.realClock = true;
  host::HeadlessHost h(options);
  pc::BindMachine(&h.Machine());
  console::InitConsole();
  double totalMs = 0, worst = 0;
  for (auto _ : state) {
    sync();
    const auto start = std::chrono::steady_clock::now();
    effect();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count() / 1000.0);
    totalMs += took.count();
    worst = std::max(worst, took.count() / nominalMs);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["nominal_ms"] = nominalMs;
  state.counters["wall_ms"] = totalMs / n;
  state.counters["ratio"] = totalMs / n / nominalMs;
  state.counters["worst"] = worst;
}

// Retrace-paced effects start right at the start of a retrace.
void AtRetraceStart() { console::WaitRetrace(); }
// The scroll's steps each end at a retrace's end.
void AtRetraceEnd() { console::ScrollToScanLine(0); }

void BM_FadeOut(benchmark::State& state) { PlayOnRealClock(state, 64 * 4.0, console::FadeOut); }
void BM_InfoSlide(benchmark::State& state) {
  PlayOnRealClock(state, 54 * 10.0, [] { shell::SlidePicture(console::InfoImage1, console::InfoImage2); });
}
void BM_ExitFall(benchmark::State& state) { PlayOnRealClock(state, 400 * 2.0, shell::FallAway); }
void BM_SinkingLine(benchmark::State& state) {
  PlayOnRealClock(state, 26 * kFrameMs, shell::SinkCreditLine, AtRetraceStart);
}
void BM_Marquee(benchmark::State& state) {
  PlayOnRealClock(state, 67 * kFrameMs, [] { shell::RunMarquee(shell::ClosingMarquee); }, AtRetraceStart);
}
// One position to start from, 100 up and 100 down: 201 frames.
void BM_CreditsRoll(benchmark::State& state) { PlayOnRealClock(state, 201 * kFrameMs, shell::RollCredits, AtRetraceEnd); }

BENCHMARK(BM_FadeOut)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InfoSlide)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExitFall)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SinkingLine)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Marquee)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreditsRoll)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
