#include "host/term/tty_clock.h"

#include <ctime>

#include "host/common/host_common.h"
#include "pc/pc.h"

namespace host::term {

namespace {

class RealClock final : public TtyClock {
 public:
  std::uint64_t NowUs() override { return MonotonicUs(); }
  void Sleep(pollfd* fds, int count, std::uint64_t us) override {
    if (us == pc::kForever) {
      ::ppoll(fds, static_cast<nfds_t>(count), nullptr, nullptr);
    } else if (us > 0) {
      const timespec ts{static_cast<time_t>(us / 1'000'000), static_cast<long>((us % 1'000'000) * 1000)};
      ::ppoll(fds, static_cast<nfds_t>(count), &ts, nullptr);
    }
  }
};

}  // namespace

TtyClock& TtyClock::Real() {
  static RealClock clock;
  return clock;
}

}  // namespace host::term
