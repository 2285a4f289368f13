/*
 * Gives hosts their time sources, retrace bookkeeping and a common way to end a run. RetracePacer
 * holds only the next frame to pass: Latest asks without changing it, and PassThrough moves it on.
 * RunOnHost turns an escaping std::exception into code 70.
 */
#include "host/common/host_common.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>

#include "pc/cp437.h"

namespace host {

std::uint64_t MonotonicUs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

namespace {
const std::uint64_t kProcessStartUs = MonotonicUs();
}  // namespace

std::uint64_t ProcessStartUs() { return kProcessStartUs; }

pc::Date LocalDate() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  return pc::Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday};
}

std::optional<std::uint64_t> RetracePacer::Latest(std::uint64_t t) const {
  const std::uint64_t ended = pc::RetracesEndedBy(t);
  // Frames count from 0, so five ended retraces make frame 4 the latest. Zero is tested first
  // because the unsigned subtraction would wrap.
  if (ended == 0 || ended - 1 < next_) return std::nullopt;
  return ended - 1;
}

int RunOnHost(pc::Machine& machine, const std::function<void()>& entry,
              const std::function<void(bool runFailed)>& giveBack) {
  int code = 0;
  std::string failure;
  try {
    code = pc::RunProgram(machine, entry);
  } catch (const std::exception& e) {
    failure = e.what();
    if (failure.empty()) failure = "the run failed";
    code = 70;
  }
  // Called before anything is printed, so the messages reach a terminal already given back. An
  // empty function is skipped.
  if (giveBack) giveBack(!failure.empty());
  // The program writes code page 437; line ends and tabs stay what they are.
  std::string err;
  for (const char c : machine.StandardError()) {
    if (c == '\n' || c == '\r' || c == '\t') err += c;
    else err += pc::ToUtf8(std::string_view(&c, 1));
  }
  if (!err.empty()) std::fwrite(err.data(), 1, err.size(), stderr);
  if (!failure.empty()) std::fprintf(stderr, "vorlisk2: %s\n", failure.c_str());
  return code;
}

}  // namespace host
