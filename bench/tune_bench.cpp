// What the music costs: one second of tune 4 rendered as the audio thread
// renders it, the player's ticks included. The time per second of audio is
// the share of a core the synthesis takes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "host/headless/headless.h"
#include "music/music.h"
#include "shell/shell.h"

namespace {

void BM_TuneOneSecond(benchmark::State& state) {
  host::HeadlessHost h;
  pc::BindMachine(&h.Machine());
  shell::ResetSystem();
  music::InstallTunePlayer();
  music::PlayTune(music::TuneModule(4));
  std::vector<std::int16_t> out(2 * 1024);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // In the device's chunks of 1024 frames.
    for (int frames = 0; frames < pc::kSampleRate; frames += 1024)
      h.Machine().Audio().Render(out.data(), 1024);
    benchmark::DoNotOptimize(out.data());
  }
  // Seconds taken per second of audio, as a per cent of one core.
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  state.counters["core_percent"] = 100.0 * took.count() / static_cast<double>(state.iterations());
  music::StopTune();
}
BENCHMARK(BM_TuneOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace
