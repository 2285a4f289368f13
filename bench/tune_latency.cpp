// tune_latency: how long a change the system makes takes to leave the sound
// card, through the audio device the real hosts use. Not a benchmark: run
// by tune_cpu.sh against a private PulseAudio null sink, whose monitor it
// records (with parec) to see each change arrive.
//
// The device is kept pulling by a silent timer handler, as between two
// tunes; then, again and again, a note is keyed on from the system thread
// and the time until it shows on the sink's monitor is taken. Enter in the
// music menu is the same path: PlayTune's first notes sound in the first
// frame rendered after it, as this note does. The recorder asks for 1 ms,
// so the sink renders no more than that ahead of playing, and what arrives
// on the monitor is what is being played.
//
//   tune_latency [TRIALS]   prints: median, least and most, in ms
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "host/audio/audio_out.h"
#include "host/common/host_common.h"
#include "pc/sound.h"

namespace {

// Channel 0: a sine on the carrier that sounds at full level at once.
constexpr std::pair<int, int> kNoteOn[] = {{0x20, 0x21}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00},
                                           {0x60, 0xF0}, {0x63, 0xF0}, {0x80, 0x0F}, {0x83, 0x0F},
                                           {0xC0, 0x30}, {0xA0, 0x41}, {0xB0, 0x32}};
constexpr int kLoud = 2000;

// The monitor as it arrives: when the last loud frame came, and the first
// loud one since the watch was armed.
struct Monitor {
  std::atomic<std::uint64_t> lastLoudUs{0};
  std::atomic<std::uint64_t> armedAtUs{0};
  std::atomic<std::uint64_t> onsetUs{0};
  std::atomic<bool> stop{false};

  void Read(int fd) {
    std::vector<std::int16_t> buf(2 * 64);
    std::size_t have = 0;  // bytes
    while (!stop) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = read(fd, reinterpret_cast<char*>(buf.data()) + have, buf.size() * 2 - have);
      if (n <= 0) return;
      const std::uint64_t now = host::MonotonicUs();
      have += static_cast<std::size_t>(n);
      const std::size_t frames = have / 4;
      bool loud = false;
      for (std::size_t f = 0; f < frames; ++f) loud = loud || std::abs(buf[2 * f]) > kLoud;
      have -= frames * 4;
      std::copy_n(reinterpret_cast<char*>(buf.data()) + frames * 4, have, reinterpret_cast<char*>(buf.data()));
      if (!loud) continue;
      lastLoudUs = now;
      if (armedAtUs != 0 && onsetUs == 0) onsetUs = now;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  FILE* rec = popen("exec parec -d null.monitor --raw --format=s16le --rate=48000 --channels=2 --latency-msec=1", "r");
  if (rec == nullptr) {
    std::fprintf(stderr, "tune_latency: parec did not start\n");
    return 1;
  }
  pc::Sound sound;
  sound.SetClock(host::MonotonicUs);
  host::audio::AudioOut out;
  if (!out.Open(sound)) {
    std::fprintf(stderr, "tune_latency: no audio device\n");
    return 1;
  }
  sound.SetTimerHandler(50, [](pc::ChipBus&) {});
  Monitor monitor;
  std::thread reader([&] { monitor.Read(fileno(rec)); });
  std::this_thread::sleep_for(std::chrono::seconds(2));

  std::vector<double> ms;
  pc::ChipBus& chip = sound.SystemChip();
  for (int i = 0; i < trials; ++i) {
    // Whatever the last note left in the pipeline has arrived by now; the
    // next note comes at a different point of the pull each time.
    std::this_thread::sleep_for(std::chrono::milliseconds(600 + (i * 37) % 90));
    if (host::MonotonicUs() - monitor.lastLoudUs < 300'000) continue;
    monitor.onsetUs = 0;
    const std::uint64_t t0 = host::MonotonicUs();
    monitor.armedAtUs = t0;
    for (auto [reg, value] : kNoteOn) chip.Write(static_cast<std::uint16_t>(reg), static_cast<std::uint8_t>(value));
    while (monitor.onsetUs == 0 && host::MonotonicUs() - t0 < 2'000'000)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    monitor.armedAtUs = 0;
    if (monitor.onsetUs != 0) ms.push_back(static_cast<double>(monitor.onsetUs - t0) / 1000.0);
    chip.Reset();
  }
  monitor.stop = true;
  reader.join();
  out.Close();
  pclose(rec);
  if (ms.empty()) {
    std::fprintf(stderr, "tune_latency: no note ever reached the monitor\n");
    return 1;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%.1f %.1f %.1f %zu\n", ms[ms.size() / 2], ms.front(), ms.back(), ms.size());
  return 0;
}
