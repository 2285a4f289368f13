#include "host/sdl/display_probe.h"

#include <signal.h>
#include <xcb/xcb.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "host/common/host_common.h"

namespace host::sdl {

namespace {

// What the connecting thread and the waiting one share; the thread may
// outlive the wait (a server that never answers), so it holds its own
// share.
struct Attempt {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  xcb_connection_t* connection = nullptr;
};

}  // namespace

DisplayProbe::~DisplayProbe() {
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

DisplayAnswer DisplayProbe::Probe(const std::string& display, std::chrono::milliseconds wait) {
  auto attempt = std::make_shared<Attempt>();
  // The ending signals stay with the main thread, which is free to take them.
  {
    const host::HostSignalsHeld held;
    std::thread([attempt, display] {
      xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
      std::lock_guard<std::mutex> hold(attempt->lock);
      attempt->connection = c;
      attempt->finished = true;
      attempt->done.notify_all();
    }).detach();
  }

  std::unique_lock<std::mutex> hold(attempt->lock);
  if (!attempt->done.wait_for(hold, wait, [&] { return attempt->finished; })) return DisplayAnswer::Silent;
  if (xcb_connection_has_error(attempt->connection) != 0) {
    xcb_disconnect(attempt->connection);
    return DisplayAnswer::NoServer;
  }
  if (connection_ != nullptr) xcb_disconnect(connection_);
  connection_ = attempt->connection;
  return DisplayAnswer::Answers;
}

std::chrono::milliseconds DisplayWait() {
  if (const char* ms = std::getenv("VORLISK_DISPLAY_WAIT_MS"); ms != nullptr && *ms != '\0') {
    char* end = nullptr;
    const long v = std::strtol(ms, &end, 10);
    if (*end == '\0' && v > 0) return std::chrono::milliseconds(v);
  }
  return std::chrono::seconds(10);
}

}  // namespace host::sdl
