#include "host/term/tty_host.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "host/common/host_common.h"
#include "host/term/console_font.h"
#include "host/term/restore.h"
#include "host/term/terminal_caps.h"

#if VORLISK_TERM_AUDIO
#include "host/audio/audio_out.h"
#endif

namespace host::term {

namespace {

bool StartsWith(const char* s, std::string_view prefix) {
  return s != nullptr && std::string_view(s).substr(0, prefix.size()) == prefix;
}

// A colour the terminal reported, safe to send back inside an OSC.
bool PlainColourText(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

constexpr std::string_view kTooSmall =
    "Vorlisk/2 needs a terminal of at least 80 columns and 25 rows; make this one larger. It waits meanwhile.";

// The table entry that is set and asked back to see whether changes take.
constexpr int kProbeEntry = 8;

// Terminals that answer a change of their table as made but keep drawing
// in their own colours (Konsole 22.12), by the name they give or, where
// they give none, by what they put in the environment.
bool ShowsNoTableChange(std::string_view name) {
  return name.substr(0, 7) == "Konsole" || std::getenv("KONSOLE_VERSION") != nullptr;
}

}  // namespace

std::string SmallWindowNotice(int cols) {
  std::string out, line;
  auto flush = [&] {
    if (!out.empty()) out += "\r\n";
    out += line;
    line.clear();
  };
  std::size_t at = 0;
  while (at < kTooSmall.size()) {
    std::size_t end = kTooSmall.find(' ', at);
    if (end == std::string_view::npos) end = kTooSmall.size();
    std::string_view word = kTooSmall.substr(at, end - at);
    at = end + 1;
    const auto width = static_cast<std::size_t>(std::max(cols, 1));
    if (!line.empty() && line.size() + 1 + word.size() > width) flush();
    // A word longer than the window is cut where the window ends.
    while (word.size() > width) {
      if (!line.empty()) flush();
      line = std::string(word.substr(0, width));
      word = word.substr(width);
      flush();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) flush();
  return out;
}

struct TtyHost::Audio {
#if VORLISK_TERM_AUDIO
  host::audio::AudioOut out;
#endif
  bool open = false;
};

TtyConfig TtyConfig::FromEnvironment() {
  TtyConfig c;
  const char* term = std::getenv("TERM");
  const TermCaps caps = ReadTermCaps(term);
  if (!caps.usable) c.unusable = caps.why;
  const char* colorterm = std::getenv("COLORTERM");
  const std::string_view ct = colorterm ? colorterm : "";
  if (ct == "truecolor" || ct == "24bit" || caps.direct) c.colour = ColourMode::Direct24;
  else if (caps.colours >= 256) c.colour = ColourMode::Indexed256;
  // An entry of 8 colours (plain xterm, linux) still gets the bright ones:
  // every terminal of this kind shows 90-97, the console by bold.
  else if (caps.colours >= 8) c.colour = ColourMode::Basic16;
  else c.colour = ColourMode::Basic8;
  c.multiplexer = StartsWith(term, "screen") || StartsWith(term, "tmux") || std::getenv("TMUX") != nullptr ||
                  std::getenv("STY") != nullptr;
  c.linuxConsole = caps.linuxConsole && !c.multiplexer;
  c.smkx = caps.smkx;
  c.rmkx = caps.rmkx;
  const std::string codeset = LocaleCodeset();
  if (!IsUtf8(codeset)) {
    Charset cs = MakeCharset(codeset, caps.acsc, caps.smacs, caps.rmacs);
    cs.enacs = caps.enacs;
    c.charset = std::make_shared<const Charset>(std::move(cs));
  }
  return c;
}

TtyHost::TtyHost(TtyConfig config)
    : config_(config), clock_(config.clock ? *config.clock : TtyClock::Real()), audio_(std::make_unique<Audio>()), writer_(config.colour) {
  if (config_.charset) {
    writer_.SetCharset(config_.charset.get());
    decoder_.SetSingleByte(&config_.charset->input);
  }
}

TtyHost::~TtyHost() { Finish(false); }

std::uint64_t TtyHost::RealUs() const { return clock_.NowUs() - startUs_; }

std::uint64_t TtyHost::NowUs() { return (tooSmall_ ? pauseStartUs_ : RealUs()) - pausedUs_; }

void TtyHost::Paused(bool on) {
  if (on == tooSmall_) return;
  if (on) pauseStartUs_ = RealUs();
  else pausedUs_ += RealUs() - pauseStartUs_;
  tooSmall_ = on;
}

pc::Date TtyHost::LocalDate() { return host::LocalDate(); }

bool TtyHost::Start(std::string& error) {
  if (!::isatty(config_.inFd)) {
    error = "standard input is not a terminal";
    return false;
  }
  if (!::isatty(config_.outFd)) {
    error = "standard output is not a terminal";
    return false;
  }
  if (!config_.unusable.empty()) {
    error = config_.unusable;
    return false;
  }
  if (::tcgetattr(config_.inFd, &saved_) != 0) {
    error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
    return false;
  }
  if (::pipe2(wakePipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  startUs_ = clock_.NowUs();
  if (config_.signals) restore::InstallHandlers(wakePipe_[1]);
  char leds = 0;
  consoleLeds_ = ::ioctl(config_.inFd, KDGKBLED, &leds) == 0;
  // On a virtual console the program's font can be shown as well.
  vtFont_ = config_.linuxConsole && console_font::Save(config_.outFd);
  if (config_.linuxConsole) {
    // The console's table can't be read back but is reset by its own escape.
    writer_.SetPaletteSyntax(PaletteSyntax::LinuxConsole);
    writer_.SetMode(ColourMode::Palette16);
  }
  started_ = true;
  EnterScreen(true);
  CheckSize();
  machine_ = std::make_unique<pc::Machine>(*this);
#if VORLISK_TERM_AUDIO
  if (config_.sound) audio_->open = audio_->out.Open(machine_->Audio());
#endif
  PollConsoleLeds();
  repaint_ = true;
  PresentDue(NowUs());
  return true;
}

void TtyHost::EnterScreen(bool first) {
  termios raw = saved_;
  raw.c_iflag &= static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
  raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
  raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
  raw.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB));
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(config_.inFd, TCSADRAIN, &raw);
  restore::Arm(config_.inFd, saved_);
  UpdateRestoreSequence();

  std::string s = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J" + config_.smkx;
  if (config_.charset) s += config_.charset->enacs;
  // Alt as an Esc prefix, not as the eighth bit (xterm sends Alt-H as è).
  if (!config_.linuxConsole) s += "\x1b[?1036h\x1b[?1039h";
  if (kittyOn_) s += "\x1b[>1u";
  if (first && config_.queryTerminal && !config_.linuxConsole) {
    // Answers come back in order; the device attributes, which every
    // terminal answers, close the list.
    s += "\x1b[?2026$p\x1b[?1036$p\x1b[?1039$p\x1b[?u\x1b[>q";
    if (!config_.multiplexer)
      for (int i = 0; i < 16; ++i) s += "\x1b]4;" + std::to_string(i) + ";?\x1b\\";
    s += "\x1b[c";
    queriesSentUs_ = NowUs();
  }
  // The Alt modes are set before the terminal says how it had them; the
  // restore sequence puts back what it says.
  Write(s);
  writer_.Invalidate();
  if (vtFont_) loadedFont_ = {};
}

void TtyHost::UpdateRestoreSequence() {
  std::string s = "\x1b[?2026l\x1b[0m";
  if (config_.linuxConsole) {
    s += "\x1b]R";
  } else if (paletteAnswers_ == 16) {
    // One entry a sequence: some terminals take only the first of several.
    for (int i = 0; i < 16; ++i)
      s += "\x1b]4;" + std::to_string(i) + ";" + userPalette_[static_cast<std::size_t>(i)] + "\x1b\\";
  }
  if (kittyOn_) s += "\x1b[<u";  // popped on the alternate screen, where it was pushed
  if (!config_.linuxConsole) {
    // Put back as the terminal said they were; reset when it did not say.
    s += metaSendsEscape_ == 1 || metaSendsEscape_ == 3 ? "\x1b[?1036h" : "\x1b[?1036l";
    s += altSendsEscape_ == 1 || altSendsEscape_ == 3 ? "\x1b[?1039h" : "\x1b[?1039l";
  }
  s += config_.rmkx;
  s += "\x1b[0 q\x1b[?25h\x1b[?1049l";
  restore::SetSequence(s);
}

void TtyHost::Write(std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    const ssize_t w = ::write(config_.outFd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd pf{config_.outFd, POLLOUT, 0};
        ::poll(&pf, 1, 100);
        continue;
      }
      return;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
    bytesWritten_ += static_cast<std::uint64_t>(w);
  }
}

void TtyHost::CheckSize() {
  winsize ws{};
  int cols = pc::kCols, rows = pc::kRows;
  if (::ioctl(config_.outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    cols = ws.ws_col;
    rows = ws.ws_row;
  }
  const bool small = cols < pc::kCols || rows < pc::kRows;
  if (small) {
    std::string s = "\x1b[0m\x1b[2J\x1b[H\x1b[?25l";
    s += SmallWindowNotice(cols);
    Write(s);
    writer_.Invalidate();
  } else if (tooSmall_) {
    repaint_ = true;
  }
  Paused(small);
}

void TtyHost::Finish(bool leaveScreen) {
  if (!started_ || finished_) return;
  finished_ = true;
  std::string epilogue;
  if (leaveScreen && machine_) {
    const TermFrame last = FrameFromDisplay(machine_->CurrentDisplay(pacer_.Next()));
    epilogue = LeaveOnNormalScreen(last, config_.colour == ColourMode::Direct24, config_.charset.get());
  }
#if VORLISK_TERM_AUDIO
  if (audio_->open) audio_->out.Close();
  audio_->open = false;
#endif
  restore::Restore();
  if (!epilogue.empty()) Write(epilogue);
  if (config_.signals) restore::RemoveHandlers();
  for (int& fd : wakePipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

int TtyHost::Run(const std::function<void()>& entry) {
  return host::RunOnHost(*machine_, entry, [this](bool runFailed) { Finish(!runFailed); });
}

// ---------------------------------------------------------------- input

void TtyHost::PumpInput() {
  char buf[4096];
  pollfd pf{config_.inFd, POLLIN, 0};
  while (!inputGone_ && ::poll(&pf, 1, 0) > 0 && (pf.revents & (POLLIN | POLLHUP | POLLERR))) {
    const ssize_t n = ::read(config_.inFd, buf, sizeof buf);
    if (n > 0) {
      decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), RealUs());
      if (static_cast<std::size_t>(n) < sizeof buf) break;
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      break;
    } else {
      inputGone_ = true;  // readable yet nothing to read: the terminal hung up
    }
  }
  decoder_.Tick(RealUs());
  for (const Decoded& d : decoder_.Take()) Handle(d);
}

void TtyHost::Handle(const Decoded& d) {
  switch (d.kind) {
    case Decoded::Kind::Key:
      if (d.key.key == pc::PcKey::Z && d.key.mods.ctrl && !d.key.mods.alt) {
        Suspend();
        return;
      }
      if (pendingKeys_.size() < kMaxPendingKeys) pendingKeys_.push_back(d.key);
      return;
    case Decoded::Kind::Locks:
      if (kittyOn_) machine_->SetLocks(d.caps, d.num);
      return;
    case Decoded::Kind::SyncMode:
      syncKnown_ = d.value >= 1 && d.value <= 3;
      writer_.SetSync(syncKnown_);
      return;
    case Decoded::Kind::KittyFlags:
      if (!kittyOn_) {
        kittyOn_ = true;
        decoder_.SetKittyMode(true);
        UpdateRestoreSequence();
        Write("\x1b[>1u");
      }
      return;
    case Decoded::Kind::TermName:
      termName_ = d.text;
      return;
    case Decoded::Kind::ModeState:
      if (d.value == 1036) metaSendsEscape_ = d.state;
      if (d.value == 1039) altSendsEscape_ = d.state;
      UpdateRestoreSequence();
      return;
    case Decoded::Kind::PaletteEntry:
      if (d.value >= 16) return;
      if (probing_) {
        if (d.value == kProbeEntry) probeAnswer_ = d.text;
        return;
      }
      if (userPalette_[static_cast<std::size_t>(d.value)].empty() && PlainColourText(d.text)) {
        userPalette_[static_cast<std::size_t>(d.value)] = d.text;
        ++paletteAnswers_;
        if (paletteAnswers_ == 16) UpdateRestoreSequence();
      }
      return;
    case Decoded::Kind::DeviceAttrs:
      if (queriesDone_) return;
      if (probing_) {
        // The terminal lets us read its table, and a change of it shows: so
        // we can give it back exactly, and fades become rewrites of it.
        queriesDone_ = true;
        probing_ = false;
        const auto seen = ParseColourText(probeAnswer_);
        auto near = [](std::uint32_t a, std::uint32_t b) {
          for (int shift = 0; shift <= 16; shift += 8) {
            const int x = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
            if (x < -1 || x > 1) return false;
          }
          return true;
        };
        if (seen && near(*seen, probeColour_)) {
          writer_.SetMode(ColourMode::Palette16);
          repaint_ = true;
        }
        return;
      }
      if (paletteAnswers_ == 16 && !config_.multiplexer && !ShowsNoTableChange(termName_)) {
        const auto user = ParseColourText(userPalette_[kProbeEntry]);
        if (!user) {
          queriesDone_ = true;
          return;
        }
        // Set one entry to a colour it does not have, ask for it, put it back.
        probeColour_ = *user == 0x123456 ? 0x654321 : 0x123456;
        char hex[8];
        std::snprintf(hex, sizeof hex, "%06x", probeColour_);
        const std::string entry = "\x1b]4;" + std::to_string(kProbeEntry) + ";";
        Write(entry + "#" + hex + "\x1b\\" + entry + "?\x1b\\" + entry + userPalette_[kProbeEntry] + "\x1b\\\x1b[c");
        probing_ = true;
        return;
      }
      queriesDone_ = true;
      return;
  }
}

void TtyHost::DeliverKeys() {
  if (tooSmall_) {
    // Keys wait until the screen can be seen again. The break ends the
    // program at once: a program paused in a wait would not see it.
    const auto brk = std::find_if(pendingKeys_.begin(), pendingKeys_.end(), pc::IsBreakKey);
    if (brk != pendingKeys_.end()) {
      pendingKeys_.erase(brk);
      machine_->Exit(255);
    }
    return;
  }
  while (!pendingKeys_.empty() && (!machine_->KeyBufferFull() || pc::IsBreakKey(pendingKeys_.front()))) {
    machine_->KeyPress(pendingKeys_.front());
    pendingKeys_.pop_front();
  }
}

void TtyHost::PollConsoleLeds() {
  if (!consoleLeds_ || !machine_) return;
  char flags = 0;
  if (::ioctl(config_.inFd, KDGKBLED, &flags) != 0) return;
  machine_->SetLocks((flags & K_CAPSLOCK) != 0, (flags & K_NUMLOCK) != 0);
}

// ---------------------------------------------------------------- signals

void TtyHost::Suspend() {
  if (!config_.signals) return;
  restore::Restore();
  writer_.ForgetPalette();
  loadedFont_ = {};
  struct sigaction dfl{}, ours{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGTSTP, &dfl, &ours);
  // The whole process group stops, as the shell's job control expects: a
  // wrapper that started us stops too, and the shell gets its prompt back.
  ::kill(0, SIGTSTP);  // stops here until fg
  ::sigaction(SIGTSTP, &ours, nullptr);
  restore::TakeContinue();
  EnterScreen(false);
  CheckSize();
  repaint_ = true;
}

void TtyHost::HandleSignals() {
  char drain[64];
  while (::read(wakePipe_[0], drain, sizeof drain) > 0) {
  }
  if (restore::TakeStop()) Suspend();
  if (restore::TakeContinue()) {
    // Stopped by someone else: the shell may have changed the modes.
    EnterScreen(false);
    CheckSize();
    repaint_ = true;
  }
  if (restore::TakeResize()) {
    CheckSize();
    repaint_ = true;
  }
}

// ---------------------------------------------------------------- frames

void TtyHost::Present(const pc::DisplayState& s) {
  frame_ = FrameFromDisplay(s);
  haveFrame_ = true;
  if (tooSmall_) return;
  if (vtFont_ && s.font != loadedFont_) {
    // The console shows the font the emulated adapter has.
    if (console_font::Load(s.font)) loadedFont_ = s.font;
    else vtFont_ = false;
  }
  std::string out;
  writer_.Update(frame_, out);
  Write(out);
}

std::uint64_t TtyHost::NextWantedFrame() const {
  const std::uint64_t g = machine_->NextFrameThatMayChange(pacer_.Next());
  if (g == pc::kForever || g == pacer_.Next()) return g;
  // Nothing but a blink phase can change. The terminal blinks its own
  // cursor, so only the attribute blink (every 16 frames) is worth a wake.
  if (!frame_.blinkingCells) return pc::kForever;
  return (g + 15) / 16 * 16;
}

void TtyHost::PresentDue(std::uint64_t now) {
  if (repaint_) {
    repaint_ = false;
    writer_.Invalidate();
    Present(machine_->Latched());
  }
  const auto last = pacer_.Latest(now);
  if (!last) return;
  if (NextWantedFrame() <= *last && machine_->LatchFrame(*last)) Present(machine_->Latched());
  pacer_.PassThrough(*last);
}

std::uint64_t TtyHost::NextWakeUs() const {
  // The decoder runs on real time, which a pause has moved ahead.
  const std::uint64_t esc = decoder_.Deadline();
  std::uint64_t wake = esc == pc::kForever ? esc : esc - std::min(esc, pausedUs_);
  const std::uint64_t f = NextWantedFrame();
  if (f != pc::kForever) wake = std::min(wake, pc::RetraceEndUs(std::max(f, pacer_.Next())));
  return wake;
}

void TtyHost::WaitUntil(std::uint64_t deadlineUs, bool wakeOnInput) {
  const std::uint64_t inputBefore = machine_->InputEvents();
  for (;;) {
    HandleSignals();
    PumpInput();
    if (inputGone_ && !exitThrown_) {
      // The terminal hung up: end the program, once.
      exitThrown_ = true;
      machine_->Exit(1);
    }
    DeliverKeys();
    PollConsoleLeds();
    if (tooSmall_ && !exitThrown_) {
      // The program is paused until the window is large enough again; only
      // signals, input (for the break key) and the Esc timeout wake it.
      const std::uint64_t esc = decoder_.Deadline(), real = RealUs();
      Sleep(esc == pc::kForever ? esc : esc > real ? esc - real : 0);
      continue;
    }
    const std::uint64_t now = NowUs();
    // The system sees time stop at its deadline: a late wake must not latch
    // a retrace that, for the system, has not happened yet (a start address
    // shown without the row scan it writes during that retrace).
    PresentDue(deadlineUs == 0 ? now : std::min(now, deadlineUs));
    if (wakeOnInput && machine_->InputEvents() != inputBefore) return;
    if (now >= deadlineUs) return;
    const std::uint64_t wake = std::min(deadlineUs, NextWakeUs());
    Sleep(wake == pc::kForever ? wake : wake > now ? wake - now : 0);
  }
}

void TtyHost::Sleep(std::uint64_t us) {
  pollfd fds[2] = {{inputGone_ ? -1 : config_.inFd, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
  clock_.Sleep(fds, 2, us);
  ++wakeups_;
}

// ---------------------------------------------------------------- sound

// The teletype bell is the terminal's own, with or without a sound device.
void TtyHost::Bell() { Write("\a"); }

void TtyHost::SpeakerChanged(bool on, double /*hz*/) {
  // With a device the sound object plays the speaker itself.
  if (on && !audio_->open) Write("\a");
}

}  // namespace host::term
