// The host over a pseudo-terminal: a thread plays the terminal, answering
// the queries and typing a key.
#include "host/term/tty_host.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "pc/pc.h"

namespace {

using host::term::ColourMode;
using host::term::TtyConfig;
using host::term::TtyHost;

class FakeTerminal {
 public:
  explicit FakeTerminal(bool answerPalette) : answerPalette_(answerPalette) {
    EXPECT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    ::ioctl(master_, TIOCSWINSZ, &ws);
    thread_ = std::thread([this] { Play(); });
  }
  ~FakeTerminal() {
    Stop();
    ::close(master_);
    ::close(slave_);
  }
  int Slave() const { return slave_; }
  std::string Output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }
  // Stops playing and takes in whatever the host wrote.
  std::string Finish() {
    Stop();
    char buf[4096];
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) break;
      output_.append(buf, static_cast<std::size_t>(n));
    }
    return output_;
  }

 private:
  int master_ = -1, slave_ = -1;
  bool answerPalette_;
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::string output_;
  std::thread thread_;

  void Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void Send(const std::string& s) { [[maybe_unused]] auto n = ::write(master_, s.data(), s.size()); }

  void Play() {
    bool answered = false, typed = false;
    const auto start = std::chrono::steady_clock::now();
    bool gaveUp = false;
    while (!done_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char buf[4096];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(mutex_);
        output_.append(buf, static_cast<std::size_t>(n));
      }
      if (!answered && Output().find("\x1b[c") != std::string::npos) {
        answered = true;
        std::string reply = "\x1b[?2026;2$y";
        if (answerPalette_)
          for (int i = 0; i < 16; ++i) reply += "\x1b]4;" + std::to_string(i) + ";rgb:0" + std::to_string(i % 10) + "00/1111/2222\x1b\\";
        reply += "\x1b[?62;22c";
        Send(reply);
      }
      // Type once the program's text has reached the screen.
      if (answered && !typed && Output().find("HELLO") != std::string::npos) {
        typed = true;
        Send("x");
      }
      // Should the host never read the key, end the program with a break so
      // the test fails instead of hanging.
      if (!gaveUp && std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
        gaveUp = true;
        Send("\x03");
      }
    }
  }
};

int RunShowingHello(TtyHost& host) {
  return host.Run([] {
    pc::Machine& m = pc::Pc();
    const char* text = "HELLO";
    for (int i = 0; text[i]; ++i) m.Segment(0xB800)[2 * (80 * 3 + i)] = static_cast<std::uint8_t>(text[i]);
    pc::Regs r;
    m.Int(0x16, r);  // wait for a key
    m.Exit(r.al());
  });
}

TtyConfig Config(int fd) {
  TtyConfig c;
  c.inFd = c.outFd = fd;
  c.signals = false;
  c.sound = false;
  c.colour = ColourMode::Direct24;
  return c;
}

TEST(TtyHost, RunsOnATerminalAndGivesItBack) {
  FakeTerminal term(true);
  termios before{};
  ASSERT_EQ(::tcgetattr(term.Slave(), &before), 0);
  int code = 0;
  ColourMode mode{};
  {
    TtyHost host(Config(term.Slave()));
    std::string error;
    ASSERT_TRUE(host.Start(error)) << error;
    code = RunShowingHello(host);
    mode = host.Colour();
  }
  EXPECT_EQ(code, 'x');
  EXPECT_EQ(mode, ColourMode::Palette16) << "all 16 entries were answered";

  termios after{};
  ASSERT_EQ(::tcgetattr(term.Slave(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);

  const std::string out = term.Finish();
  const std::size_t shown = out.find("HELLO");
  const std::size_t restored = out.rfind("\x1b]4;0;rgb:0000/1111/2222;1;rgb:0100/1111/2222");
  const std::size_t left = out.rfind("\x1b[?1049l");
  ASSERT_NE(shown, std::string::npos);
  ASSERT_NE(restored, std::string::npos) << "the user's colours go back exactly";
  ASSERT_NE(left, std::string::npos);
  EXPECT_LT(shown, restored);
  EXPECT_LT(restored, left);
  EXPECT_NE(out.find("HELLO", left), std::string::npos) << "the last screen stays on the normal screen";
  EXPECT_NE(out.find("\x1b[?2026h"), std::string::npos) << "the terminal said it synchronizes";
}

TEST(TtyHost, WithoutPaletteAnswersKeepsItsOwnColoursAndTheUsersTable) {
  FakeTerminal term(false);
  {
    TtyHost host(Config(term.Slave()));
    std::string error;
    ASSERT_TRUE(host.Start(error)) << error;
    EXPECT_EQ(RunShowingHello(host), 'x');
    EXPECT_EQ(host.Colour(), ColourMode::Direct24);
  }
  const std::string out = term.Finish();
  EXPECT_EQ(out.find("\x1b]4;0;rgb"), std::string::npos) << "the table was never touched";
  EXPECT_NE(out.find("38;2;"), std::string::npos);
}

}  // namespace
