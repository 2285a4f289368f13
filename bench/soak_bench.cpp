// Memory over a long run: a thousand applications saved in a row in one
// run of the program (tests/form/soak_test.cpp checks their bytes), the heap
// in use and the peak resident set measured after the 10th and after the
// 1000th. Neither may grow with the number saved.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>

#include "host/headless/headless.h"
#include "support/application_soak.h"

namespace {

namespace fs = std::filesystem;

// Allocated and not freed: from the heap's arenas and mapped on its own.
double HeapInUseKb() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd) / 1024.0;
}
double PeakRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss);
}

void BM_ThousandApplications(benchmark::State& state) {
  std::string tmpl = (fs::temp_directory_path() / "vorlisk-soak-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const fs::path folder = tmpl;
  double heap10 = 0, heap1000 = 0, rss10 = 0, rss1000 = 0;
  int code = -1;
  for (auto _ : state) {
    host::HeadlessHost::Options options;
    options.date = pc::Date{2024, 3, 1, 5};
    options.fileRoot = folder;
    host::HeadlessHost h(options);
    testing_support::PatientTypist typist(h);
    testing_support::TypeApplicationsInARow(typist, 1000, [&](int i) {
      if (i == 9) {
        heap10 = HeapInUseKb();
        rss10 = PeakRssKb();
      } else if (i == 999) {
        heap1000 = HeapInUseKb();
        rss1000 = PeakRssKb();
      }
    });
    code = pc::RunProgram(h.Machine(), shell::MainSequence);
  }
  std::error_code ec;
  fs::remove_all(folder, ec);
  if (code != 0) state.SkipWithError("the program did not end with 0");
  state.counters["heap_after_10_kb"] = heap10;
  state.counters["heap_after_1000_kb"] = heap1000;
  state.counters["heap_growth_b_per_save"] = (heap1000 - heap10) * 1024.0 / 990.0;
  state.counters["peak_rss_after_10_kb"] = rss10;
  state.counters["peak_rss_after_1000_kb"] = rss1000;
}
BENCHMARK(BM_ThousandApplications)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
