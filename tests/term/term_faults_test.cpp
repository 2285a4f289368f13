// The terminal host under faults, on a pseudo-terminal played by the test
// (fake_terminal.h): a flood of keys while a fade runs, a window made too
// small and large again in the middle of a slide (what the terminal then
// shows rebuilt from the host's bytes by libvterm), and an audio device that
// is missing or fails at start, with the whole program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <functional>
#include <vector>

#include "assets/assets.h"
#include "console/console.h"
#include "console/fades.h"
#include "console/images.h"
#include "detect/detect.h"
#include "fake_terminal.h"
#include "host/term/screen_writer.h"
#include "host/term/term_frame.h"
#include "host/term/tty_host.h"
#include "music/tune_player.h"
#include "pc/cp437.h"
#include "shell/animations.h"
#include "shell/shell.h"
#if VORLISK_HAVE_VTERM
#include <vterm.h>
#endif

namespace {

using host::term::TtyConfig;
using host::term::TtyHost;
using namespace term_test;

// The text the host wrote, its control sequences dropped and its moves one
// cell to the right (how it skips a blank already there) as blanks.
std::string Plain(std::string_view out) {
  std::string s;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\x1b') {
      s += out[i];
      continue;
    }
    if (i + 1 < out.size() && out[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < out.size() && (static_cast<unsigned char>(out[j]) < 0x40 || static_cast<unsigned char>(out[j]) > 0x7E)) ++j;
      if (j < out.size() && out[j] == 'C') s.append(j == i + 2 ? 1 : static_cast<std::size_t>(std::atoi(&out[i + 2])), ' ');
      i = j;
    } else {
      ++i;
    }
  }
  return s;
}

void ShowHello() {
  std::uint8_t* mem = pc::Pc().Segment(0xB800);
  for (int i = 0; i < 5; ++i) mem[2 * (80 * 3 + i)] = static_cast<std::uint8_t>("HELLO"[i]);
}

TEST(TermFaults, AKeyFloodWhileAFadeRunsWaitsNoMoreThanTheHostHolds) {
  FakeTerminal term(kNoPalette);
  term.TypeOnceShown("HELLO", std::string(5000, 'x'));
  TtyHost host(HostConfig(term));
  std::string error;
  ASSERT_TRUE(host.Start(error)) << error;
  std::size_t mostWaiting = 0;
  int read = 0;
  bool fadedIn = false;
  const int code = host.Run([&] {
    shell::ResetSystem();
    ShowHello();
    console::FadeOut();
    // A fade in, slowed down so that the whole flood arrives while it runs.
    for (int level = 0; level <= 63; ++level) {
      console::SetFadeLevel(static_cast<std::uint8_t>(level));
      console::WaitMs(20);
      mostWaiting = std::max(mostWaiting, host.PendingKeys());
    }
    fadedIn = pc::Pc().Adapter().Dac()[7] == std::array<std::uint8_t, 3>{42, 42, 42};
    while (console::KeyWaiting()) {
      if (console::GetKey() == 0) console::GetKey();
      ++read;
    }
    pc::Pc().Exit(0);
  });
  term.Finish();
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(fadedIn) << "the fade ran to its end";
  EXPECT_EQ(mostWaiting, TtyHost::kMaxPendingKeys) << "the host holds its most and no more";
  EXPECT_EQ(read, static_cast<int>(pc::Machine::kKeyBufferSize + TtyHost::kMaxPendingKeys))
      << "the BIOS buffer's 15 and the host's 256 are read; the rest of the flood is dropped";
}

// What stays on the normal screen after the program: the bytes behind the
// last switch to it.
std::string KeptLines(const std::string& out) {
  const std::size_t left = out.rfind("\x1b[?1049l");
  return left == std::string::npos ? std::string() : out.substr(left + 8);
}

TEST(TermFaults, ACtrlCInTheMiddleOfAFadeOrFlashKeepsThePictureInItsRestingColours) {
  // Light grey on black at rest: the kept picture is light grey on black,
  // not white on white (the flash) nor black on black (the fade).
  const struct {
    const char* name;
    void (*effect)();
  } cases[] = {{"the white flash", console::FlashToWhite}, {"a fade to black", console::FadeOut}};
  for (const auto& c : cases) {
    FakeTerminal term(kNoPalette);
    term.TypeAfter(250'000, "\x03");  // the effect starts at 100 ms and lasts longer
    int code = 0;
    {
      TtyHost host(HostConfig(term));
      std::string error;
      ASSERT_TRUE(host.Start(error)) << error;
      code = host.Run([&] {
        shell::ResetSystem();
        ShowHello();
        console::WaitMs(100);
        c.effect();
        console::WriteText(pc::FromUtf8("x"));  // the break ends the program here
      });
    }
    EXPECT_EQ(code, 255) << c.name;
    const std::string kept = KeptLines(term.Finish());
    EXPECT_NE(kept.find("HELLO"), std::string::npos) << c.name << ": " << testing::PrintToString(kept);
    const std::size_t hello = kept.find("HELLO");
    EXPECT_EQ(kept.rfind("38;2;", hello), kept.rfind("38;2;170;170;170;48;2;0;0;0m", hello)) << c.name;
    EXPECT_EQ(kept.find("48;2;255;255;255"), std::string::npos) << c.name;
  }
}

#if VORLISK_HAVE_VTERM
// What a terminal shows after the bytes, resized where the window was.
class Screen {
 public:
  Screen() : vt_(vterm_new(pc::kRows, pc::kCols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~Screen() { vterm_free(vt_); }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void Write(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  void Resize(int rows, int cols) { vterm_set_size(vt_, rows, cols); }
  // What the terminal answers (a status report) goes to *to.
  void AnswerInto(std::string* to) {
    vterm_output_set_callback(
        vt_, [](const char* s, std::size_t len, void* user) { static_cast<std::string*>(user)->append(s, len); }, to);
  }
  // Where it differs from the host's frame, or empty.
  std::string Differences(const host::term::TermFrame& f) {
    std::string out;
    int shown = 0;
    for (int row = 0; row < pc::kRows; ++row)
      for (int col = 0; col < pc::kCols; ++col) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
        const host::term::TermCell& want = f.At(row, col);
        std::size_t i = 0;
        const char32_t glyph = pc::DecodeUtf8(host::term::GlyphUtf8(want.ch), i);
        const char32_t got = cell.chars[0] == 0 ? U' ' : cell.chars[0];
        vterm_screen_convert_color_to_rgb(screen_, &cell.fg);
        vterm_screen_convert_color_to_rgb(screen_, &cell.bg);
        const pc::Pixel fg = static_cast<pc::Pixel>(cell.fg.rgb.red << 16 | cell.fg.rgb.green << 8 | cell.fg.rgb.blue);
        const pc::Pixel bg = static_cast<pc::Pixel>(cell.bg.rgb.red << 16 | cell.bg.rgb.green << 8 | cell.bg.rgb.blue);
        // What can be seen: no foreground in a blank, no background in a block.
        const bool blank = glyph == U' ' || glyph == 0xA0, solid = glyph == 0x2588;
        if (got != glyph || (!solid && bg != (f.Bg(want) & 0xFFFFFF)) || (!blank && fg != (f.Fg(want) & 0xFFFFFF))) {
          char buf[160];
          std::snprintf(buf, sizeof buf, "row %d column %d: U+%04X %06X on %06X for U+%04X %06X on %06X; ", row + 1,
                        col + 1, static_cast<unsigned>(got), fg, bg, static_cast<unsigned>(glyph),
                        f.Fg(want) & 0xFFFFFF, f.Bg(want) & 0xFFFFFF);
          if (shown++ < 5) out += buf;
        }
      }
    if (shown > 5) out += std::to_string(shown) + " cells in all";
    return out;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

TEST(TermFaults, AWindowTooSmallInTheMiddleOfASlidePausesItAndTheScreenComesBackWhole) {
  FakeTerminal term(kNoPalette);
  TtyConfig c = HostConfig(term);
  c.signals = true;  // a resize comes as SIGWINCH
  std::size_t atEnd = 0;
  std::uint64_t slideUs = 0, slideElapsedUs = 0;
  host::term::TermFrame expected{};
  bool pageTwo = false;
  {
    TtyHost host(c);
    std::string error;
    ASSERT_TRUE(host.Start(error)) << error;
    const int code = host.Run([&] {
      shell::ResetSystem();
      console::ShowImage(console::InfoImage1);
      console::WaitMs(100);
      const std::uint64_t t0 = host.NowUs(), e0 = term.ElapsedUs();
      // Half way through the slide the window becomes too small, and large
      // again 0.7 s later.
      term.ResizeAfter(250'000, 70, 20);
      term.ResizeAfter(700'000, 80, 25);
      shell::SlidePicture(console::InfoImage1, console::InfoImage2);
      slideUs = host.NowUs() - t0;
      slideElapsedUs = term.ElapsedUs() - e0;
      console::WaitMs(100);  // the last frame goes out
      pageTwo = std::equal(console::InfoImage2.begin(), console::InfoImage2.end(), pc::Pc().Segment(0xB800));
      expected = host::term::FrameFromDisplay(pc::Pc().CurrentDisplay(0));
      atEnd = term.Output().size();
      pc::Pc().Exit(0);
    });
    EXPECT_EQ(code, 0);
  }
  const std::string out = term.Finish();
  EXPECT_TRUE(pageTwo) << "the slide resumed and ended on its page";
  EXPECT_NE(out.find(host::term::SmallWindowNotice(70)), std::string::npos) << "the notice showed";
  EXPECT_GE(slideUs, 530'000u) << "the slide's own steps all ran";
  EXPECT_EQ(slideElapsedUs - slideUs, 700'000u) << "the system's time stood still while the notice showed, no more";
  ASSERT_EQ(term.Resizes().size(), 2u);
  const std::size_t beforeSmall = term.Resizes()[0], beforeLarge = term.Resizes()[1];
  ASSERT_LT(beforeSmall, beforeLarge);
  ASSERT_LT(beforeLarge, atEnd);

  Screen screen;
  screen.Write(std::string_view(out).substr(0, beforeSmall));
  screen.Resize(20, 70);
  screen.Write(std::string_view(out).substr(beforeSmall, beforeLarge - beforeSmall));
  screen.Resize(pc::kRows, pc::kCols);
  screen.Write(std::string_view(out).substr(beforeLarge, atEnd - beforeLarge));
  EXPECT_EQ(screen.Differences(expected), "") << "the terminal shows the second page, every cell";
}
#endif

#if VORLISK_HAVE_VTERM
TEST(TermFaults, FramesWaitForTheTerminalsAnswerAndTheLastIsNeverDropped) {
  // A terminal that answers each status request 200 ms late (a slow link,
  // in virtual time) is sent a frame only once it has answered for the one
  // before: the flash keeps its length, few of its 128 steps go out, and
  // the screen ends on its last. One that never answers is sent every step.
  const Kind late{.name = "answers late", .answersPalette = false, .statusAnswerUs = 200'000};
  const struct {
    const Kind& kind;
    int mostFrames, leastFrames;
  } cases[] = {{late, 12, 6}, {kNoPalette, 140, 120}};
  for (const auto& c : cases) {
    FakeTerminal term(c.kind);
    std::uint64_t flashUs = 0;
    host::term::TermFrame expected{};
    std::size_t before = 0, after = 0;
    std::string out;
    {
      TtyHost host(HostConfig(term));
      std::string error;
      ASSERT_TRUE(host.Start(error)) << error;
      host.Run([&] {
        shell::ResetSystem();
        console::ShowImage(console::MenuImage);
        console::WaitMs(500);
        before = term.Output().size();
        const std::uint64_t t0 = host.NowUs();
        console::FlashToWhite();
        console::FlashToBlack();
        flashUs = host.NowUs() - t0;
        after = term.Output().size();
        console::WaitMs(500);  // the last step goes out
        expected = host::term::FrameFromDisplay(pc::Pc().CurrentDisplay(0));
        out = term.Output();
        pc::Pc().Exit(0);
      });
    }
    term.Finish();
    // A step of the flash is a new background for the whole screen, from
    // its first cell.
    int frames = 0;
    for (std::size_t at = before; (at = out.find("\x1b[1;1H", at)) != std::string::npos && at < after; ++at) ++frames;
    EXPECT_GE(flashUs, 1'800'000u) << c.kind.name;
    EXPECT_LE(flashUs, 1'850'000u) << c.kind.name << ": the flash kept its length";
    EXPECT_LE(frames, c.mostFrames) << c.kind.name;
    EXPECT_GE(frames, c.leastFrames) << c.kind.name;
    Screen screen;
    screen.Write(out);
    EXPECT_EQ(screen.Differences(expected), "") << c.kind.name << ": the last step is shown";
  }
}

TEST(TermFaults, NoAnswerIsLeftForTheShell) {
  // The program ends right after a frame: the answer to the status request
  // behind it is waited for and taken, not left to be typed into the shell.
  const Kind late{.name = "answers late", .answersPalette = false, .statusAnswerUs = 200'000};
  FakeTerminal term(late);
  {
    TtyHost host(HostConfig(term));
    std::string error;
    ASSERT_TRUE(host.Start(error)) << error;
    host.Run([&] {
      shell::ResetSystem();
      console::WaitMs(500);
      ShowHello();
      console::WaitMs(20);  // the frame goes out, and its status request
      pc::Pc().Exit(0);
    });
  }
  term.Finish();
  EXPECT_EQ(term.AnswersToCome(), 0u) << "the host ended before the answer came";
  int queued = -1;
  ::ioctl(term.Slave(), FIONREAD, &queued);
  EXPECT_EQ(queued, 0) << "an answer waits in the input for the shell";
}

// A link that carries at most bytesPerSecond (0: as fast as it comes), in
// 10 ms slices, into a terminal rebuilt by libvterm, which answers what it
// is asked. The link reads the pseudo-terminal at its rate, or (buffered)
// takes all it can at once and holds what it has not carried yet, as sshd
// and the network do.
class SlowLink {
 public:
  explicit SlowLink(int bytesPerSecond, bool buffered = false) : rate_(bytesPerSecond), buffered_(buffered) {
    screen_.AnswerInto(&answers_);
    EXPECT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    winsize ws{};
    ws.ws_col = pc::kCols;
    ws.ws_row = pc::kRows;
    ::ioctl(master_, TIOCSWINSZ, &ws);
    reader_ = std::thread([this] { Read(); });
  }
  ~SlowLink() {
    done_ = true;
    reader_.join();
    ::close(master_);
    ::close(slave_);
  }
  SlowLink(const SlowLink&) = delete;
  SlowLink& operator=(const SlowLink&) = delete;

  int Slave() const { return slave_; }
  // Types the keys once the monotonic clock reaches atUs.
  void TypeAt(std::int64_t atUs, std::string keys) {
    std::lock_guard<std::mutex> lock(mutex_);
    typeAtUs_ = atUs;
    keys_ = std::move(keys);
  }
  // Microseconds on the monotonic clock when the last bytes came.
  std::int64_t LastBytesUs() const { return last_; }
  std::uint64_t Bytes() const { return bytes_; }
  std::string Differences(const host::term::TermFrame& f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return screen_.Differences(f);
  }
  static std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

 private:
  const int rate_;
  const bool buffered_;
  int master_ = -1, slave_ = -1;
  std::string carrying_, answers_;
  std::atomic<bool> done_{false};
  std::atomic<std::int64_t> last_{0};
  std::atomic<std::uint64_t> bytes_{0};
  std::mutex mutex_;
  Screen screen_;
  std::string held_;
  std::int64_t typeAtUs_ = 0;
  std::string keys_;
  std::thread reader_;

  void Read() {
    std::vector<char> buf(65536);
    auto next = std::chrono::steady_clock::now();
    const std::size_t slice = rate_ > 0 ? static_cast<std::size_t>(rate_ / 100) : buf.size();
    while (!done_) {
      const std::size_t want = buffered_ ? buf.size() : slice;
      std::size_t got = 0;
      while (got < want) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, rate_ > 0 ? 0 : 20) <= 0) break;
        const ssize_t n = ::read(master_, buf.data() + got, want - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
      }
      carrying_.append(buf.data(), got);
      const std::size_t carried = std::min(carrying_.size(), slice);
      if (carried > 0) {
        bytes_ += carried;
        last_ = NowUs();
        held_.append(carrying_, 0, carried);
        carrying_.erase(0, carried);
        // libvterm takes a character cut in two as two broken ones: the
        // start of one at the end waits for the rest.
        std::size_t whole = held_.size();
        for (std::size_t back = 1; back <= 3 && back <= held_.size(); ++back) {
          const auto b = static_cast<unsigned char>(held_[held_.size() - back]);
          if ((b & 0xC0) == 0x80) continue;
          const std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
          if (len > back) whole = held_.size() - back;
          break;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        screen_.Write(std::string_view(held_).substr(0, whole));
        held_.erase(0, whole);
        if (!answers_.empty()) {
          [[maybe_unused]] const ssize_t w = ::write(master_, answers_.data(), answers_.size());
          answers_.clear();
        }
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!keys_.empty() && NowUs() >= typeAtUs_) {
          [[maybe_unused]] const ssize_t w = ::write(master_, keys_.data(), keys_.size());
          keys_.clear();
        }
      }
      if (rate_ > 0) {
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
      }
    }
  }
};

TEST(TermFaults, OverASlowLinkTheFlashKeepsItsLengthAndEndsOnTheFinalScreen) {
  // The flash into the menu writes its every step in 24-bit colour, far
  // more than 100 KB a second can carry: steps are dropped, not queued, so
  // it ends on time, and on the screen it ends on locally.
  struct Run {
    std::int64_t effectUs = 0, lastUs = 0;  // the effect's end and its last bytes, from its start
    std::int64_t keyUs = 0;                 // from a key typed to the program reading it
    std::uint64_t bytes = 0;
    std::string differences;
  };
  auto run = [](int rate, bool buffered) {
    Run r;
    SlowLink link(rate, buffered);
    TtyConfig c;
    c.inFd = c.outFd = link.Slave();
    c.signals = false;
    c.sound = false;
    c.colour = host::term::ColourMode::Direct24;
    TtyHost host(c);
    std::string error;
    EXPECT_TRUE(host.Start(error)) << error;
    host.Run([&] {
      shell::ResetSystem();
      console::ShowImage(console::MenuImage);
      console::WaitMs(300);
      const std::int64_t start = SlowLink::NowUs();
      // A key typed just after the flash's nominal end (1.83 s).
      link.TypeAt(start + 2'000'000, "x");
      console::FlashToWhite();
      console::FlashToBlack();
      const std::int64_t end = SlowLink::NowUs();
      r.effectUs = end - start;
      console::GetKey();
      r.keyUs = SlowLink::NowUs() - (start + 2'000'000);
      // Until the link has been quiet for half a second (at most 20 s).
      while (SlowLink::NowUs() - std::max(end, link.LastBytesUs()) < 500'000 && SlowLink::NowUs() - end < 20'000'000)
        console::WaitMs(20);
      r.lastUs = link.LastBytesUs() - start;
      r.bytes = link.Bytes();
      r.differences = link.Differences(host::term::FrameFromDisplay(pc::Pc().CurrentDisplay(0)));
      pc::Pc().Exit(0);
    });
    return r;
  };
  const Run local = run(0, false);
  std::printf("the flash: %.3f s locally (last bytes at %.3f s, %llu bytes)\n",
              static_cast<double>(local.effectUs) / 1e6, static_cast<double>(local.lastUs) / 1e6,
              static_cast<unsigned long long>(local.bytes));
  EXPECT_EQ(local.differences, "");
  const struct {
    const char* name;
    bool buffered;
  } links[] = {{"a pseudo-terminal read at 100 KB/s", false},
               {"100 KB/s behind a pseudo-terminal read at once (as over SSH)", true}};
  for (const auto& l : links) {
    const Run slow = run(100'000, l.buffered);
    // Late: after the local run's last bytes, which come with the effect's end.
    const std::int64_t late = slow.lastUs - local.lastUs;
    std::printf("  over %s it ran %.3f s, its last bytes came %.3f s late (%llu bytes), a key typed after it was "
                "read in %.3f s\n",
                l.name, static_cast<double>(slow.effectUs) / 1e6, static_cast<double>(late) / 1e6,
                static_cast<unsigned long long>(slow.bytes), static_cast<double>(slow.keyUs) / 1e6);
    EXPECT_EQ(slow.differences, "") << l.name << ": the same final screen";
    // Generous bounds: falling behind took seconds.
    EXPECT_LT(slow.effectUs, local.effectUs + 300'000) << l.name << ": the program was not held up";
    EXPECT_LT(late, 1'000'000) << l.name << ": the flash ended on time";
    EXPECT_LT(slow.keyUs, 300'000) << l.name << ": the key was read at once";
  }
}

// What a terminal of 80x30 shows after the host's bytes: every cell's
// character and colours, and whether its colours are the terminal's own.
struct Cell {
  char32_t ch = U' ';
  pc::Pixel fg = 0, bg = 0;
  bool ownFg = false, ownBg = false;
};
using Cells = std::vector<Cell>;  // 30 rows of 80

Cells Shown(VTermScreen* screen) {
  Cells cells;
  for (int row = 0; row < 30; ++row)
    for (int col = 0; col < pc::kCols; ++col) {
      VTermScreenCell c{};
      vterm_screen_get_cell(screen, VTermPos{row, col}, &c);
      Cell out;
      out.ch = c.chars[0] == 0 ? U' ' : c.chars[0];
      out.ownFg = VTERM_COLOR_IS_DEFAULT_FG(&c.fg);
      out.ownBg = VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
      vterm_screen_convert_color_to_rgb(screen, &c.fg);
      vterm_screen_convert_color_to_rgb(screen, &c.bg);
      out.fg = static_cast<pc::Pixel>(c.fg.rgb.red << 16 | c.fg.rgb.green << 8 | c.fg.rgb.blue);
      out.bg = static_cast<pc::Pixel>(c.bg.rgb.red << 16 | c.bg.rgb.green << 8 | c.bg.rgb.blue);
      cells.push_back(out);
    }
  return cells;
}

// The alternate screen as it stood when the host left it, and the normal
// screen after the host ended.
std::pair<Cells, Cells> ScreensAround(const std::string& out) {
  VTerm* vt = vterm_new(30, pc::kCols);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  const std::size_t left = out.rfind("\x1b[?1049l");
  vterm_input_write(vt, out.data(), left);
  Cells before = Shown(screen);
  vterm_input_write(vt, out.data() + left, out.size() - left);
  Cells after = Shown(screen);
  vterm_free(vt);
  return {before, after};
}

TEST(TermFaults, WhatStaysAfterTheProgramIsThePictureInItsOwnColoursOrTheTextInTheTerminals) {
  // Ctrl-C at the menu keeps the picture the terminal showed, cell for cell
  // in its own colours (a light terminal's defaults would turn its black
  // white and its white black), and none of the ^C the system writes at
  // the cursor on its way out. A normal end keeps light grey on black text
  // in the terminal's own colours.
  const struct {
    const char* name;
    bool picture;
  } cases[] = {{"Ctrl-C at the menu", true}, {"a normal end", false}};
  for (const auto& c : cases) {
    FakeTerminal term(kNoPalette);
    if (c.picture) {
      term.TypeOnceShown("SoundBlaster", " ");
      term.TypeOnceShown("Exit Vorlisk/2", "");
      term.TypeAfter(2'000'000, "\x03");  // the menu has stood a while
    }
    int code = -1;
    {
      TtyHost host(HostConfig(term));
      std::string error;
      ASSERT_TRUE(host.Start(error)) << error;
      const std::function<void()> text = [] {
        shell::ResetSystem();
        ShowHello();
        console::WaitMs(100);
        pc::Pc().Exit(0);
      };
      code = host.Run(c.picture ? shell::MainSequence : text);
    }
    EXPECT_EQ(code, c.picture ? 255 : 0) << c.name;
    const auto [shown, kept] = ScreensAround(term.Finish());
    int wrong = 0, carets = 0, text = 0, own = 0;
    for (std::size_t i = 0; i < pc::kRows * pc::kCols; ++i) {
      const Cell &a = shown[i], &b = kept[i];
      if (i + 1 < kept.size() && b.ch == U'^' && kept[i + 1].ch == U'C') ++carets;
      if (c.picture) {
        // What can be seen: no foreground in a blank, no background in a block.
        const bool blank = a.ch == U' ', solid = a.ch == U'\u2588';
        if (b.ch != a.ch || (!solid && (b.bg != a.bg || b.ownBg)) || (!blank && (b.fg != a.fg || b.ownFg))) {
          if (wrong++ < 3)
            ADD_FAILURE() << c.name << ": row " << i / 80 + 1 << " column " << i % 80 + 1 << ": U+" << std::hex
                          << static_cast<unsigned>(b.ch) << " " << b.fg << " on " << b.bg << (b.ownBg ? " (own)" : "")
                          << " for U+" << static_cast<unsigned>(a.ch) << " " << a.fg << " on " << a.bg;
        }
      } else if (b.ch != U' ') {
        ++text;
        own += b.ownFg && b.ownBg;
      }
    }
    EXPECT_EQ(wrong, 0) << c.name;
    EXPECT_EQ(carets, 0) << c.name << ": ^C in what stays";
    if (!c.picture) {
      EXPECT_GE(text, 5) << "HELLO stays";
      EXPECT_EQ(own, text) << "every character in the terminal's own colours";
    }
  }
}
#endif

TEST(TermFaults, AKeyTypedWhileThePictureIsKeptIsNotEchoedIntoIt) {
  // Input on one pseudo-terminal, output on another whose reader stops for
  // a moment once the host has left the alternate screen: the kept picture
  // (a colour change at every cell, over 20 KB in 24-bit colour) is still
  // being written then, and the input must still be raw, so a Ctrl-C typed
  // then is not echoed as ^C into it. The output is non-blocking, as some
  // programs leave a terminal: the picture still arrives whole.
  int inMaster = -1, inSlave = -1, outMaster = -1, outSlave = -1;
  ASSERT_EQ(::openpty(&inMaster, &inSlave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(::openpty(&outMaster, &outSlave, nullptr, nullptr, nullptr), 0);
  ::fcntl(outSlave, F_SETFL, ::fcntl(outSlave, F_GETFL) | O_NONBLOCK);
  winsize ws{};
  ws.ws_col = pc::kCols;
  ws.ws_row = pc::kRows;
  ::ioctl(outMaster, TIOCSWINSZ, &ws);
  ::ioctl(inMaster, TIOCSWINSZ, &ws);
  termios cooked{};
  ::tcgetattr(inSlave, &cooked);
  ASSERT_TRUE(cooked.c_lflag & ECHO);
  std::string out;
  bool echoOff = false;
  std::thread reader([&] {
    char buf[4096];
    bool paused = false;
    for (;;) {
      pollfd p{outMaster, POLLIN, 0};
      if (::poll(&p, 1, 500) <= 0) break;
      const ssize_t n = ::read(outMaster, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
      if (!paused && out.find("\x1b[?1049l") != std::string::npos) {
        paused = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        termios now{};
        ::tcgetattr(inSlave, &now);
        echoOff = (now.c_lflag & ECHO) == 0;
        [[maybe_unused]] const ssize_t w = ::write(inMaster, "\x03", 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  });
  TtyConfig c;
  c.inFd = inSlave;
  c.outFd = outSlave;
  c.signals = false;
  c.sound = false;
  c.queryTerminal = false;
  c.colour = host::term::ColourMode::Direct24;
  int code = 0;
  {
    TtyHost host(c);
    std::string error;
    ASSERT_TRUE(host.Start(error)) << error;
    code = host.Run([] {
      shell::ResetSystem();
      std::uint8_t* mem = pc::Pc().Segment(0xB800);
      for (int i = 0; i < pc::kCols * pc::kRows; ++i) {
        mem[2 * i] = static_cast<std::uint8_t>('A' + i % 26);
        mem[2 * i + 1] = static_cast<std::uint8_t>((i % 7 + 1) << 4 | (i % 5 + 8));
      }
      console::WaitMs(100);
      pc::Pc().Exit(3);  // not the normal end: the picture stays
    });
  }
  reader.join();
  EXPECT_EQ(code, 3);
  const std::size_t left = out.rfind("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos);
  EXPECT_GT(out.size() - left, 20'000u) << "the kept picture outlasts what the terminal holds";
  std::size_t rows = 0;
  for (std::size_t at = left; (at = out.find("\r\n", at)) != std::string::npos; at += 2) ++rows;
  EXPECT_EQ(rows, 25u) << "the whole picture stays";
  EXPECT_TRUE(echoOff) << "the input was given back while the picture was being written";
  // The echo would go where the input is.
  std::string echoed;
  for (pollfd p{inMaster, POLLIN, 0}; ::poll(&p, 1, 0) > 0;) {
    char buf[256];
    const ssize_t n = ::read(inMaster, buf, sizeof buf);
    if (n <= 0) break;
    echoed.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(echoed.find("^C"), std::string::npos) << "a ^C was echoed";
  termios after{};
  ::tcgetattr(inSlave, &after);
  EXPECT_TRUE(after.c_lflag & ECHO) << "the input is given back in the end";
  for (const int fd : {inMaster, inSlave, outMaster, outSlave}) ::close(fd);
}

// The whole program with sound asked for, under an audio driver that plays
// nothing, one that does not exist, and a device that cannot be opened.
struct AudioCase {
  const char* name;
  const char* driver;
  const char* device;  // AUDIODEV, or none
  friend void PrintTo(const AudioCase& c, std::ostream* os) { *os << c.name; }
};

class NoAudioDevice : public ::testing::TestWithParam<AudioCase> {};

TEST_P(NoAudioDevice, TheProgramRunsSilentWithoutASoundBlaster) {
  ::setenv("SDL_AUDIODRIVER", GetParam().driver, 1);
  if (GetParam().device) ::setenv("AUDIODEV", GetParam().device, 1);
  FakeTerminal term(kNoPalette);
  term.TypeOnceShown("SoundBlaster", " ");    // passes the title at once
  term.TypeOnceShown("Exit Vorlisk/2", "\x03");  // the break key at the menu
  TtyConfig c = HostConfig(term);
  c.sound = true;
  int code = -1;
  bool audioPresent = true;
  {
    TtyHost host(c);
    std::string error;
    ASSERT_TRUE(host.Start(error)) << error;
    audioPresent = host.Machine().Audio().AudioPresent();
    code = host.Run(shell::MainSequence);
  }
  const std::string out = term.Finish();
  EXPECT_EQ(code, 255);
  EXPECT_FALSE(audioPresent) << "no device, no SoundBlaster";
  EXPECT_FALSE(detect::SoundBlasterPresent);
  EXPECT_NE(Plain(out).find(" No SoundBlaster detected"), std::string::npos);
  const music::TunePlayerCalls& calls = music::TunePlayerActivity();
  EXPECT_EQ(calls.install + calls.play + calls.stop + calls.uninstall, 0) << "no tune operation at all";
}

INSTANTIATE_TEST_SUITE_P(TermFaults, NoAudioDevice,
                         ::testing::Values(AudioCase{"ADriverThatPlaysNothing", "dummy", nullptr},
                                           AudioCase{"NoSuchDriver", "no-such-driver", nullptr},
                                           AudioCase{"ADeviceThatWillNotOpen", "alsa", "hw:97,0"}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
