// The host over a pseudo-terminal: a thread plays the terminal, answering
// the queries as a real one of a given kind does, keeping its colour table
// as that kind does, and typing keys.
#include "host/term/tty_host.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "host/term/console_font.h"
#include "host/term/key_decoder.h"
#include "pc/pc.h"

namespace {

using host::term::ColourMode;
using host::term::TtyConfig;
using host::term::TtyHost;
using Clock = std::chrono::steady_clock;

// How a kind of terminal treats the colour table.
struct Kind {
  const char* name;
  bool answersPalette = true;
  const char* ending = "\x1b\\";  // what ends its answers
  enum { AllPairs, FirstPairOnly, IgnoresChanges } sets = AllPairs;
  int metaSendsEscape = 2;  // its DECRQM answer for 1036 (0: does not answer)
  const char* version = nullptr;  // its XTVERSION answer
};

const Kind kXterm{"xterm", true, "\x1b\\", Kind::AllPairs, 2, "XTerm(379)"};
const Kind kUrxvt{"urxvt", true, "\x1b", Kind::AllPairs, 0};
const Kind kSt{"st", true, "\x07", Kind::FirstPairOnly, 0};
const Kind kKonsole{"konsole", true, "\x1b\\", Kind::IgnoresChanges, 0};
// Konsole 22.12 answers a change as made, yet draws in its own colours.
const Kind kKonsole22{"konsole 22.12", true, "\x07", Kind::AllPairs, 0, "Konsole 22.12.3"};
const Kind kNoPalette{"no palette", false, "\x1b\\", Kind::AllPairs, 0};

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
  // Keys typed once the text has reached the screen.
  void TypeOnceShown(std::string text, std::string keys) {
    std::lock_guard<std::mutex> lock(mutex_);
    when_ = std::move(text);
    keys_ = std::move(keys);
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
  std::string output_, when_, keys_;
  std::size_t parsed_ = 0;
  bool keypad_ = false;  // DECKPAM: the keypad transmits
  std::array<std::uint32_t, 16> table_{};
  std::thread thread_;

  void Stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  void Send(const std::string& s) { [[maybe_unused]] auto n = ::write(master_, s.data(), s.size()); }

  static std::string Spec(std::uint32_t rgb) {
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
      const std::string spec = body.substr(semi + 1, next == std::string::npos ? next : next - semi - 1);
      if (index >= 0 && index < 16) {
        auto& entry = table_[static_cast<std::size_t>(index)];
        if (spec == "?") {
          if (kind_.answersPalette) reply += "\x1b]4;" + std::to_string(index) + ";" + Spec(entry) + kind_.ending;
        } else if (kind_.sets == Kind::AllPairs || (kind_.sets == Kind::FirstPairOnly && first)) {
          if (const auto rgb = host::term::ParseColourSpec(spec)) entry = *rgb;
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
        if (!when_.empty() && output_.find(when_) != std::string::npos) {
          Send(Keys(keys_));
          when_.clear();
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

// Shows HELLO and ends with the key read: its character, or its scan code.
int RunShowingHello(TtyHost& host) {
  return host.Run([] {
    pc::Machine& m = pc::Pc();
    const char* text = "HELLO";
    for (int i = 0; text[i]; ++i) m.Segment(0xB800)[2 * (80 * 3 + i)] = static_cast<std::uint8_t>(text[i]);
    m.Segment(0xB800)[2 * (80 * 4)] = '#';
    m.Segment(0xB800)[2 * (80 * 4) + 1] = 0x1C;  // light red on blue
    pc::Regs r;
    m.Int(0x16, r);  // wait for a key
    m.Exit(r.al() ? r.al() : r.ah());
  });
}

TtyConfig Config(int fd) {
  TtyConfig c;
  c.inFd = c.outFd = fd;
  c.signals = false;
  c.sound = false;
  c.colour = ColourMode::Direct24;
  c.smkx = "\x1b[?1h\x1b=";
  c.rmkx = "\x1b[?1l\x1b>";
  return c;
}

struct RunResult {
  int code = 0;
  ColourMode mode{};
  std::string out;
  std::array<std::uint32_t, 16> tableAtEnd{};
};

// Keys are typed once the text is drawn, by the table when the terminal
// takes the palette path.
RunResult RunOn(const Kind& kind, const std::string& keys = "x") {
  FakeTerminal term(kind);
  const bool palette = kind.answersPalette && kind.sets != Kind::IgnoresChanges && kind.version != kKonsole22.version;
  term.TypeOnceShown(palette ? "\x1b[94;41m" : "HELLO", keys);
  RunResult run;
  {
    TtyHost host(Config(term.Slave()));
    std::string error;
    EXPECT_TRUE(host.Start(error)) << error;
    run.code = RunShowingHello(host);
    run.mode = host.Colour();
  }
  run.out = term.Finish();
  run.tableAtEnd = term.Table();
  return run;
}

TEST(TtyHost, RunsOnATerminalAndGivesItBack) {
  FakeTerminal term(kXterm);
  term.TypeOnceShown("\x1b[94;41m", "x");
  termios before{};
  ASSERT_EQ(::tcgetattr(term.Slave(), &before), 0);
  int code = 0;
  {
    TtyHost host(Config(term.Slave()));
    std::string error;
    ASSERT_TRUE(host.Start(error)) << error;
    code = RunShowingHello(host);
  }
  EXPECT_EQ(code, 'x');
  termios after{};
  ASSERT_EQ(::tcgetattr(term.Slave(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);

  const std::string out = term.Finish();
  const std::size_t shown = out.find("HELLO");
  const std::size_t left = out.rfind("\x1b[?1049l");
  ASSERT_NE(shown, std::string::npos);
  ASSERT_NE(left, std::string::npos);
  EXPECT_NE(out.find("HELLO", left), std::string::npos) << "the last screen stays on the normal screen";
  EXPECT_NE(out.find("\x1b[?2026h"), std::string::npos) << "the terminal said it synchronizes";
  // Keypad transmit and Alt as Esc while it runs, put back at the end as the
  // terminal said they were.
  EXPECT_LT(out.find("\x1b[?1h\x1b="), shown);
  EXPECT_LT(out.find("\x1b[?1036h"), shown);
  EXPECT_GT(out.rfind("\x1b[?1l\x1b>"), shown);
  EXPECT_GT(out.rfind("\x1b[?1036l"), shown);
  EXPECT_EQ(term.Table(), std::to_array(FakeTerminal::kUser)) << "the user's colours go back exactly";
}

TEST(TtyHost, PalettePathWhereverAChangeOfTheTableShows) {
  struct {
    const Kind& kind;
    ColourMode mode;
  } cases[] = {
      {kXterm, ColourMode::Palette16},
      {kUrxvt, ColourMode::Palette16},    // its answers end in a lone Esc
      {kSt, ColourMode::Palette16},       // takes one entry a sequence
      {kKonsole, ColourMode::Direct24},   // answers, but changes don't take
      {kKonsole22, ColourMode::Direct24}, // takes them, but does not show them
      {kNoPalette, ColourMode::Direct24},
  };
  for (const auto& c : cases) {
    const RunResult run = RunOn(c.kind);
    EXPECT_EQ(run.code, 'x') << c.kind.name;
    EXPECT_EQ(run.mode, c.mode) << c.kind.name;
    EXPECT_EQ(run.tableAtEnd, std::to_array(FakeTerminal::kUser)) << c.kind.name << ": the user's table, exactly";
    if (c.mode == ColourMode::Palette16) {
      EXPECT_NE(run.out.find("\x1b[94;41m"), std::string::npos) << c.kind.name << ": light red on blue by the table";
    } else {
      EXPECT_NE(run.out.find("38;2;"), std::string::npos) << c.kind.name;
    }
  }
}

TEST(TtyHost, StSeesEveryEntryOfTheFadeAndOfTheRestore) {
  // With one entry a sequence st's table follows the emulated one while the
  // program runs; before, entries 1 and 9 were left black at exit.
  FakeTerminal term(kSt);
  std::array<std::uint32_t, 16> during{};
  {
    TtyHost host(Config(term.Slave()));
    std::string error;
    ASSERT_TRUE(host.Start(error)) << error;
    term.TypeOnceShown("\x1b]4;15;#ffffff", "x");
    host.Run([&] {
      pc::Machine& m = pc::Pc();
      pc::Regs r;
      m.Int(0x16, r);
      during = term.Table();
    });
  }
  term.Finish();
  EXPECT_EQ(during[1], 0x0000AAu) << "entry 1 is the emulated blue";
  EXPECT_EQ(during[9], 0x5555FFu);
  EXPECT_EQ(during[14], 0xFFFF55u);
  EXPECT_EQ(term.Table(), std::to_array(FakeTerminal::kUser));
}

TEST(TtyHost, StKeysInKeypadTransmitMode) {
  // st sends Delete as CSI P (F1's form) unless the keypad transmits.
  EXPECT_EQ(RunOn(kSt, "<Delete>").code, 83);
  EXPECT_EQ(RunOn(kSt, "<Insert>").code, 82);
  EXPECT_EQ(RunOn(kSt, "\x1bOP").code, 59) << "F1";
}

TEST(TtyHost, WithoutPaletteAnswersTheTableIsNeverTouched) {
  const RunResult run = RunOn(kNoPalette);
  EXPECT_EQ(run.out.find("\x1b]4;0;rgb"), std::string::npos);
  EXPECT_EQ(run.out.find("\x1b]4;0;#"), std::string::npos);
}

TEST(TtyHost, LinuxConsoleColoursWithoutItsFont) {
  // A pseudo-terminal refuses the console font ioctl: the colours still go
  // through the console's palette escape, and the font stays the user's.
  FakeTerminal term(kNoPalette);
  term.TypeOnceShown("HELLO", "x");
  TtyConfig c = Config(term.Slave());
  c.linuxConsole = true;
  ColourMode mode{};
  {
    TtyHost host(c);
    std::string error;
    ASSERT_TRUE(host.Start(error)) << error;
    EXPECT_EQ(RunShowingHello(host), 'x');
    mode = host.Colour();
  }
  const std::string out = term.Finish();
  EXPECT_EQ(mode, ColourMode::Palette16);
  EXPECT_NE(out.find("\x1b]P10000aa"), std::string::npos);
  EXPECT_EQ(out.find("\x1b]4;"), std::string::npos) << "no OSC 4, which the console does not know";
  EXPECT_GT(out.rfind("\x1b]R"), out.find("HELLO")) << "the console's palette reset at the end";
}

TEST(TtyHost, ConsoleFontRefusedOffAVirtualConsole) {
  // The font ioctls are refused on a pseudo-terminal: nothing is saved, so
  // nothing is loaded or put back.
  FakeTerminal term(kNoPalette);
  EXPECT_FALSE(host::term::console_font::Save(term.Slave()));
  EXPECT_FALSE(host::term::console_font::Saved());
  std::array<std::uint8_t, 4096> font{};
  EXPECT_FALSE(host::term::console_font::Load(font));
  host::term::console_font::Restore();
}

TEST(TtyHost, SmallWindowPausesTheProgram) {
  FakeTerminal term(kNoPalette, 70, 20);
  TtyConfig c = Config(term.Slave());
  c.signals = true;  // a resize comes as SIGWINCH
  std::uint64_t machineUs = 0;
  Clock::time_point keySeen{};
  std::atomic<bool> stop{false};
  std::thread resizer;
  Clock::time_point resized{};
  {
    TtyHost host(c);
    std::string error;
    ASSERT_TRUE(host.Start(error)) << error;
    // While the notice shows: Down, then after a second the window grows.
    term.TypeOnceShown("larger", "\x1b[B");
    resizer = std::thread([&] {
      while (!stop && term.Output().find("larger") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      resized = Clock::now();
      term.Resize(80, 25);
      ::kill(::getpid(), SIGWINCH);
    });
    const auto realStart = Clock::now();
    host.Run([&] {
      pc::Machine& m = pc::Pc();
      const std::uint64_t t0 = host.NowUs();
      for (;;) {
        pc::Regs r;
        r.set_ah(1);
        m.Int(0x16, r);  // a key waiting?
        if (!r.zf) break;
        r = {};
        r.set_ah(0x86);
        r.dx = 10'000;  // 10 ms
        m.Int(0x15, r);
      }
      keySeen = Clock::now();
      machineUs = host.NowUs() - t0;
    });
    stop = true;
    resizer.join();
    const auto realUs = std::chrono::duration_cast<std::chrono::microseconds>(keySeen - realStart).count();
    EXPECT_GE(keySeen, resized) << "the key waited for the window";
    EXPECT_LT(static_cast<double>(machineUs), static_cast<double>(realUs) - 700'000.0)
        << "the system's clock stood still while the notice showed";
  }
  const std::string out = term.Finish();
  const std::string notice = host::term::SmallWindowNotice(70);
  EXPECT_NE(out.find(notice), std::string::npos);
}

TEST(TtyHost, BreakKeyEndsAPausedProgram) {
  FakeTerminal term(kNoPalette, 70, 20);
  term.TypeOnceShown("larger", "\x03");
  TtyHost host(Config(term.Slave()));
  std::string error;
  ASSERT_TRUE(host.Start(error)) << error;
  const auto start = Clock::now();
  EXPECT_EQ(host.Run([] {
    pc::Regs r;
    r.set_ah(0x86);
    r.cx = 0x4C;  // a five-second wait
    pc::Pc().Int(0x15, r);
  }),
            255);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
}

TEST(TtyHost, SmallWindowNoticeWrapsAtWords) {
  for (int cols : {79, 70, 40, 12}) {
    const std::string n = host::term::SmallWindowNotice(cols);
    std::size_t at = 0;
    std::string joined;
    while (at <= n.size()) {
      const std::size_t end = std::min(n.find("\r\n", at), n.size());
      const std::string line = n.substr(at, end - at);
      EXPECT_LE(line.size(), static_cast<std::size_t>(cols)) << line;
      EXPECT_NE(line.front(), ' ');
      EXPECT_NE(line.back(), ' ');
      joined += (joined.empty() ? "" : " ") + line;
      at = end + 2;
    }
    EXPECT_EQ(joined.find("make th "), std::string::npos);
    EXPECT_NE(joined.find("make this one larger"), std::string::npos) << cols;
  }
}

}  // namespace
