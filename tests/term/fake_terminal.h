// A terminal played on the master side of a pseudo-terminal by a thread of
// the test: it answers the host's queries as a real one of a given kind
// does, keeps its colour table as that kind does, records everything the
// host writes, and types keys once a text has reached it.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "host/term/key_decoder.h"
#include "host/term/tty_host.h"

namespace term_test {

using Clock = std::chrono::steady_clock;

// A host on a fake terminal's slave: the test process keeps its own signal
// handlers, no sound, 24-bit colour.
inline host::term::TtyConfig HostConfig(int fd) {
  host::term::TtyConfig c;
  c.inFd = c.outFd = fd;
  c.signals = false;
  c.sound = false;
  c.colour = host::term::ColourMode::Direct24;
  return c;
}

// How a kind of terminal treats the colour table.
struct Kind {
  const char* name;
  bool answersPalette = true;
  const char* ending = "\x1b\\";  // what ends its answers
  enum { AllPairs, FirstPairOnly, IgnoresChanges } sets = AllPairs;
  int metaSendsEscape = 2;  // its DECRQM answer for 1036 (0: does not answer)
  const char* version = nullptr;  // its XTVERSION answer
};

inline const Kind kXterm{"xterm", true, "\x1b\\", Kind::AllPairs, 2, "XTerm(379)"};
inline const Kind kUrxvt{"urxvt", true, "\x1b", Kind::AllPairs, 0};
inline const Kind kSt{"st", true, "\x07", Kind::FirstPairOnly, 0};
inline const Kind kKonsole{"konsole", true, "\x1b\\", Kind::IgnoresChanges, 0};
// Konsole 22.12 answers a change as made, yet draws in its own colours.
inline const Kind kKonsole22{"konsole 22.12", true, "\x07", Kind::AllPairs, 0, "Konsole 22.12.3"};
inline const Kind kNoPalette{"no palette", false, "\x1b\\", Kind::AllPairs, 0};

class FakeTerminal {
 public:
  explicit FakeTerminal(const Kind& kind, int cols = 80, int rows = 25) : kind_(kind) {
    EXPECT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    Resize(cols, rows);
    for (int i = 0; i < 16; ++i) table_[static_cast<std::size_t>(i)] = kUser[i];
    thread_ = std::thread([this] { Play(); });
  }
  ~FakeTerminal() {
    Stop();
    ::close(master_);
    ::close(slave_);
  }
  void Resize(int cols, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &ws);
  }
  int Slave() const { return slave_; }
  std::string Output() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }
  std::array<std::uint32_t, 16> Table() {
    std::lock_guard<std::mutex> lock(mutex_);
    return table_;
  }
  // Keys typed once the text has reached the screen; several such wait
  // their turn, each looking for its text from where the one before was
  // seen.
  void TypeOnceShown(std::string text, std::string keys) {
    std::lock_guard<std::mutex> lock(mutex_);
    typing_.push_back({std::move(text), std::move(keys)});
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
    Interpret();
    return output_;
  }
  static constexpr std::uint32_t kUser[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd,
                                              0x00cdcd, 0xe5e5e5, 0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00,
                                              0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};

 private:
  const Kind kind_;
  int master_ = -1, slave_ = -1;
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::string output_;
  struct Typing {
    std::string when, keys;
  };
  std::deque<Typing> typing_;
  std::size_t seenUpTo_ = 0;
  std::size_t parsed_ = 0;
  bool keypad_ = false;  // DECKPAM: the keypad transmits
  std::array<std::uint32_t, 16> table_{};
  std::thread thread_;

  void Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void Send(const std::string& s) { [[maybe_unused]] auto n = ::write(master_, s.data(), s.size()); }

  static std::string ColourText(std::uint32_t rgb) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "rgb:%02x%02x/%02x%02x/%02x%02x", rgb >> 16, rgb >> 16, (rgb >> 8) & 255,
                  (rgb >> 8) & 255, rgb & 255, rgb & 255);
    return buf;
  }

  // Acts on the complete sequences written since last time: the answers go
  // out in order, as a terminal sends them.
  void Interpret() {
    std::string reply;
    for (;;) {
      const std::size_t esc = output_.find('\x1b', parsed_);
      if (esc == std::string::npos || esc + 1 >= output_.size()) break;
      if (output_[esc + 1] == ']') {
        const std::size_t end = output_.find_first_of("\a\x1b", esc + 2);
        if (end == std::string::npos || (output_[end] == '\x1b' && end + 1 >= output_.size())) break;
        Osc(output_.substr(esc + 2, end - esc - 2), reply);
        parsed_ = output_[end] == '\a' ? end + 1 : end + 2;
      } else if (output_[esc + 1] == '=' || output_[esc + 1] == '>') {
        keypad_ = output_[esc + 1] == '=';
        parsed_ = esc + 2;
      } else if (output_.compare(esc, 4, "\x1b[>q") == 0) {
        if (kind_.version) reply += std::string("\x1bP>|") + kind_.version + "\x1b\\";
        parsed_ = esc + 4;
      } else if (output_.compare(esc, 3, "\x1b[c") == 0) {
        reply += "\x1b[?62;22c";
        parsed_ = esc + 3;
      } else if (output_.compare(esc, 9, "\x1b[?2026$p") == 0) {
        reply += "\x1b[?2026;2$y";
        parsed_ = esc + 9;
      } else if (output_.compare(esc, 9, "\x1b[?1036$p") == 0) {
        if (kind_.metaSendsEscape) reply += "\x1b[?1036;" + std::to_string(kind_.metaSendsEscape) + "$y";
        parsed_ = esc + 9;
      } else {
        parsed_ = esc + 1;
      }
    }
    if (!reply.empty()) Send(reply);
  }

  // What the terminal sends for a key: st's Delete and Insert depend on
  // whether the keypad transmits.
  std::string Keys(const std::string& keys) const {
    if (keys == "<Delete>") return keypad_ ? "\x1b[3~" : "\x1b[P";
    if (keys == "<Insert>") return keypad_ ? "\x1b[2~" : "\x1b[4h";
    return keys;
  }

  void Osc(const std::string& body, std::string& reply) {
    if (body.compare(0, 2, "4;") != 0) return;
    // index;colour pairs
    std::size_t at = 2;
    bool first = true;
    while (at < body.size()) {
      const std::size_t semi = body.find(';', at);
      if (semi == std::string::npos) return;
      const int index = std::atoi(body.substr(at, semi - at).c_str());
      std::size_t next = body.find(';', semi + 1);
      const std::string text = body.substr(semi + 1, next == std::string::npos ? next : next - semi - 1);
      if (index >= 0 && index < 16) {
        auto& entry = table_[static_cast<std::size_t>(index)];
        if (text == "?") {
          if (kind_.answersPalette) reply += "\x1b]4;" + std::to_string(index) + ";" + ColourText(entry) + kind_.ending;
        } else if (kind_.sets == Kind::AllPairs || (kind_.sets == Kind::FirstPairOnly && first)) {
          if (const auto rgb = host::term::ParseColourText(text)) entry = *rgb;
        } else if (kind_.sets == Kind::FirstPairOnly) {
          entry = 0;  // as st leaves them
        }
      }
      first = false;
      at = next == std::string::npos ? body.size() : next + 1;
    }
  }

  void Play() {
    const auto start = Clock::now();
    bool gaveUp = false;
    while (!done_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) {
        char buf[4096];
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) break;
        std::lock_guard<std::mutex> lock(mutex_);
        output_.append(buf, static_cast<std::size_t>(n));
        Interpret();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!typing_.empty()) {
          if (const std::size_t at = output_.find(typing_.front().when, seenUpTo_); at != std::string::npos) {
            Send(Keys(typing_.front().keys));
            seenUpTo_ = at + typing_.front().when.size();
            typing_.pop_front();
          }
        }
      }
      // Should the host never read the key, end the program with a break so
      // the test fails instead of hanging.
      if (!gaveUp && Clock::now() - start > std::chrono::seconds(20)) {
        gaveUp = true;
        Send("\x03");
      }
    }
  }
};

}  // namespace term_test
