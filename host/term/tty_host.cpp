#include "host/term/tty_host.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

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

// How long a terminal asked to grow has before the notice shows.
constexpr std::uint64_t kGrowWaitUs = 250'000;

// Asked after each frame; the answer says the terminal has shown it.
constexpr std::string_view kStatusRequest = "\x1b[5n";
// How long a frame waits for the last one's answer before it goes anyway.
constexpr std::uint64_t kAnswerWaitUs = 1'000'000;

constexpr std::string_view kTooSmall =
    "Vorlisk/2 needs a terminal of at least 80 columns and 25 rows; make this one larger. It waits meanwhile.";
constexpr std::string_view kHowToGrow =
    " To open a terminal of that size: xterm -geometry 80x25, st -g 80x25, kitty -o remember_window_size=no"
    " -o initial_window_width=80c -o initial_window_height=25c, gnome-terminal --geometry=80x25,"
    " konsole -p TerminalColumns=80 -p TerminalRows=25 (with Remember window size off in its settings)."
    " An xterm with allowWindowOps"
    " (XTerm*allowWindowOps: true) lets Vorlisk/2 make it larger itself.";

// Lines of at most cols characters, broken at blanks.
std::vector<std::string> Wrap(std::string_view text, int cols) {
  std::vector<std::string> lines;
  std::string line;
  const auto width = static_cast<std::size_t>(std::max(cols, 1));
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    if (!line.empty() && line.size() + 1 + word.size() > width) lines.push_back(std::move(line)), line.clear();
    // A word longer than the window is cut where the window ends.
    while (word.size() > width) {
      if (!line.empty()) lines.push_back(std::move(line)), line.clear();
      lines.emplace_back(word.substr(0, width));
      word = word.substr(width);
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

}  // namespace

std::string SmallWindowNotice(int cols, int rows) {
  std::vector<std::string> lines = Wrap(std::string(kTooSmall) + std::string(kHowToGrow), cols);
  // The how-to only where it fits.
  if (static_cast<int>(lines.size()) > rows) lines = Wrap(kTooSmall, cols);
  std::string out;
  for (const std::string& line : lines) out += (out.empty() ? "" : "\r\n") + line;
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
  c.inKonsole = std::getenv("KONSOLE_VERSION") != nullptr;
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

// ---------------------------------------------------------------- pieces

void PausableTime::Pause(bool on, std::uint64_t realUs) {
  if (on == paused_) return;
  if (on) pauseStartUs_ = realUs;
  else pausedUs_ += realUs - pauseStartUs_;
  paused_ = on;
}

void VtConsole::Start(int inFd, int outFd, bool linuxConsole) {
  inFd_ = inFd;
  char leds = 0;
  leds_ = ::ioctl(inFd, KDGKBLED, &leds) == 0;
  // On a virtual console the program's font can be shown as well.
  font_ = linuxConsole && console_font::Save(outFd);
}

void VtConsole::ReadLeds(pc::Machine& machine) const {
  char flags = 0;
  if (!leds_ || ::ioctl(inFd_, KDGKBLED, &flags) != 0) return;
  machine.SetLocks((flags & K_CAPSLOCK) != 0, (flags & K_NUMLOCK) != 0);
}

void VtConsole::ShowFont(const std::array<std::uint8_t, 4096>& font) {
  if (!font_ || font == loaded_) return;
  if (console_font::Load(font)) loaded_ = font;
  else font_ = false;
}

// ---------------------------------------------------------------- session

TtyHost::TtyHost(TtyConfig config)
    : config_(std::move(config)),
      clock_(config_.clock ? *config_.clock : TtyClock::Real()),
      audio_(std::make_unique<Audio>()),
      modes_([](std::string_view leave) { restore::SetSequence(leave); }),
      queries_(!config_.multiplexer, config_.inKonsole),
      writer_(config_.colour) {
  if (config_.charset) {
    writer_.SetCharset(config_.charset.get());
    decoder_.SetSingleByte(&config_.charset->input);
  }
}

TtyHost::~TtyHost() { Finish(false); }

std::uint64_t TtyHost::NowUs() { return time_.System(RealUs()); }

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
  time_.Start(clock_.NowUs());
  if (config_.signals) restore::InstallHandlers(wakePipe_[1]);
  console_.Start(config_.inFd, config_.outFd, config_.linuxConsole);

  modes_.Enter(TermMode::AlternateScreen, "\x1b[?1049h", "\x1b[?1049l");
  modes_.Enter(TermMode::Cursor, "\x1b[?25l", "\x1b[0 q\x1b[?25h");
  modes_.Enter(TermMode::Pen, "\x1b[0m\x1b[2J", "\x1b[0m");
  if (!config_.smkx.empty() || !config_.rmkx.empty()) modes_.Enter(TermMode::Keypad, config_.smkx, config_.rmkx);
  if (config_.charset && !config_.charset->enacs.empty()) modes_.Enter(TermMode::Charset, config_.charset->enacs, "");
  if (config_.linuxConsole) {
    // The console's table can't be read back but is reset by its own escape.
    writer_.SetPaletteSyntax(PaletteSyntax::LinuxConsole);
    writer_.SetMode(ColourMode::Palette16);
    modes_.Enter(TermMode::Palette, "", "\x1b]R");
  }
  started_ = true;
  EnterScreen();
  // The Alt modes and the rest are set only once the terminal has said how
  // it has them, so that the ending can put back exactly that.
  if (config_.queryTerminal && !config_.linuxConsole) {
    Write(queries_.Questions());
    // Whether it answers a status request: where it does, frames are paced
    // by its answers (see Present).
    AskStatus();
  }
  // A window too small is asked to grow where the terminal may allow it
  // (urxvt, mlterm, xterm with allowWindowOps); the notice shows otherwise.
  if (const auto [cols, rows] = TermSize(); (cols < pc::kCols || rows < pc::kRows) && config_.queryTerminal &&
                                            !config_.multiplexer && !config_.linuxConsole)
    AskToGrow(cols, rows);
  CheckSize();
  machine_ = std::make_unique<pc::Machine>(*this);
#if VORLISK_TERM_AUDIO
  if (config_.sound) audio_->open = audio_->out.Open(machine_->Audio());
#endif
  console_.ReadLeds(*machine_);
  repaint_ = true;
  PresentDue(NowUs());
  return true;
}

void TtyHost::EnterScreen() {
  termios raw = saved_;
  raw.c_iflag &= static_cast<tcflag_t>(~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON));
  raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
  raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG | IEXTEN));
  raw.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB));
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  // Armed first: whatever ends the program from here gives the settings back.
  restore::Arm(config_.inFd, config_.outFd, saved_);
  ::tcsetattr(config_.inFd, TCSADRAIN, &raw);
  Write(modes_.EnterAll());
  writer_.Invalidate();
  console_.Forget();
}

void TtyHost::Write(std::string_view bytes) {
  // After an ending signal nothing more is drawn. Everything else goes out
  // in order through one queue, as fast as the terminal takes it; the
  // program never waits for a slow link.
  if (restore::EndingCame()) return;
  if (outAt_ == out_.size()) out_.clear(), outAt_ = 0;
  out_.append(bytes);
  Flush();
}

bool TtyHost::Flush() {
  // In small pieces, each only once the terminal has room: a write larger
  // than the room would wait for it.
  constexpr std::size_t kPiece = 512;
  while (outAt_ < out_.size()) {
    if (restore::EndingCame()) {
      outAt_ = out_.size();
      break;
    }
    pollfd pf{config_.outFd, POLLOUT, 0};
    if (::poll(&pf, 1, 0) <= 0 || !(pf.revents & POLLOUT)) return false;
    const std::size_t piece = std::min(kPiece, out_.size() - outAt_);
    const std::size_t w = host::WriteAll(config_.outFd, out_.data() + outAt_, piece, 0, &restore::EndingCame);
    outAt_ += w;
    bytesWritten_ += w;
    if (w < piece && !restore::EndingCame()) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
      outAt_ = out_.size();  // the terminal is gone
      break;
    }
  }
  return true;
}

void TtyHost::FlushAll() {
  for (int tries = 0; !Flush() && tries < 100; ++tries) {
    pollfd pf{config_.outFd, POLLOUT, 0};
    ::poll(&pf, 1, 100);
  }
}

void TtyHost::AskStatus() {
  Write(kStatusRequest);
  ++unanswered_;
  askedUs_ = RealUs();
}

std::uint64_t TtyHost::AnswerDueUs() const {
  return reports_ && unanswered_ > 0 ? askedUs_ + kAnswerWaitUs : 0;
}

void TtyHost::AwaitAnswers() {
  // An answer that came after the terminal was given back would be typed
  // into the shell; what else comes meanwhile is dropped.
  const std::uint64_t until = AnswerDueUs();
  for (std::uint64_t now = RealUs(); unanswered_ > 0 && !inputGone_ && now < until; now = RealUs()) {
    pollfd in{config_.inFd, POLLIN, 0};
    clock_.Sleep(&in, 1, until - now);
    char buf[512];
    ssize_t n = 0;
    if (::poll(&in, 1, 0) <= 0 || (n = ::read(config_.inFd, buf, sizeof buf)) <= 0) continue;
    decoder_.Feed(std::string_view(buf, static_cast<std::size_t>(n)), RealUs());
    for (const Decoded& d : decoder_.Take())
      if (d.kind == Decoded::Kind::StatusReport && unanswered_ > 0) --unanswered_;
  }
  unanswered_ = 0;
}

bool TtyHost::TerminalBehind() {
  if (!Flush()) return true;
  // Over SSH the pseudo-terminal is emptied at once and what the link has
  // not carried waits beyond it: the answer to the last frame's status
  // request is what says it arrived.
  if (const std::uint64_t due = AnswerDueUs(); due != 0 && RealUs() < due) return true;
  // A serial line or the like counts what it has not sent yet; a
  // pseudo-terminal's count stays 0, and its room is what Flush sees.
  int queued = 0;
  return ::ioctl(config_.outFd, TIOCOUTQ, &queued) == 0 && queued > 1024;
}

std::pair<int, int> TtyHost::TermSize() const {
  winsize ws{};
  if (::ioctl(config_.outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) return {ws.ws_col, ws.ws_row};
  return {pc::kCols, pc::kRows};
}

void TtyHost::AskToGrow(int cols, int rows) {
  grow_ = {cols, rows, std::max(cols, pc::kCols), std::max(rows, pc::kRows), RealUs() + kGrowWaitUs};
  auto size = [](int c, int r) { return "\x1b[8;" + std::to_string(r) + ";" + std::to_string(c) + "t"; };
  Write(modes_.Enter(TermMode::WindowSize, size(grow_.cols, grow_.rows), size(cols, rows)));
}

void TtyHost::CheckSize() {
  const auto [cols, rows] = TermSize();
  const bool small = cols < pc::kCols || rows < pc::kRows;
  if (modes_.On(TermMode::WindowSize) && !(cols == grow_.cols && rows == grow_.rows) &&
      !(cols == grow_.oldCols && rows == grow_.oldRows)) {
    // Someone chose another size: it stays when the program ends.
    modes_.Forget(TermMode::WindowSize);
  }
  if (!small) grow_.untilUs = 0;
  if (small && modes_.On(TermMode::WindowSize) && RealUs() < grow_.untilUs) {
    // Asked to grow: a moment for the terminal to do it before the notice.
    time_.Pause(true, RealUs());
    return;
  }
  if (small) {
    std::string s = "\x1b[0m\x1b[2J\x1b[H\x1b[?25l";
    s += SmallWindowNotice(cols, rows);
    Write(s);
    writer_.Invalidate();
  } else if (time_.Paused()) {
    repaint_ = true;
  }
  time_.Pause(small, RealUs());
}

void TtyHost::Finish(bool leaveScreen) {
  if (!started_ || finished_) return;
  finished_ = true;
  std::string epilogue;
  if (leaveScreen && machine_) {
    // The last screen in the colours it rests in, in those TERM says the
    // terminal has: its table is the user's again by now. The normal end
    // leaves the closing lines as text; any other end the picture as the
    // terminal last showed it, without what the system wrote on its way out
    // (the break's ^C at the cursor).
    TermFrame last = ending_.code == 0 ? FrameFromDisplay(machine_->CurrentDisplay(pacer_.Next())) : ending_.shown;
    last.colours = resting_.At(last.colours, pacer_.Next());
    epilogue = LeaveOnNormalScreen(last, config_.colour, config_.charset.get(),
                                   ending_.code == 0 ? KeptAs::Text : KeptAs::Picture);
  }
#if VORLISK_TERM_AUDIO
  if (audio_->open) audio_->out.Close();
  audio_->open = false;
#endif
  // The kept lines go out before the termios come back: a key typed
  // meanwhile is not echoed into them.
  FlushAll();
  AwaitAnswers();
  restore::Restore(epilogue);
  if (config_.signals) restore::RemoveHandlers();
  for (int& fd : wakePipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // An ending that came after the loop's last look still ends the process.
  if (config_.signals && restore::EndingCame()) restore::EndBy(restore::Ending());
}

int TtyHost::Run(const std::function<void()>& entry) {
  auto noteEnding = [this, &entry] {
    try {
      entry();
    } catch (const pc::ProgramExit& e) {
      ending_ = {e.code, shown_};
      throw;
    }
  };
  return host::RunOnHost(*machine_, noteEnding, [this](bool runFailed) { Finish(!runFailed); });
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
  if (d.kind == Decoded::Kind::Key) {
    if (d.key.key == pc::PcKey::Z && d.key.mods.ctrl && !d.key.mods.alt) {
      Suspend();
      return;
    }
    if (pendingKeys_.size() < kMaxPendingKeys) pendingKeys_.push_back(d.key);
    return;
  }
  if (d.kind == Decoded::Kind::StatusReport) {
    reports_ = true;
    if (unanswered_ > 0) --unanswered_;
    return;
  }
  if (d.kind == Decoded::Kind::Locks) {
    if (modes_.On(TermMode::KittyKeys)) machine_->SetLocks(d.caps, d.num);
    return;
  }
  std::string out;
  const TermQueries::Finding found = queries_.Take(d, out);
  switch (found.what) {
    case TermQueries::Found::Sync:
      writer_.SetSync(true);
      modes_.Enter(TermMode::Sync, "", "\x1b[?2026l");
      break;
    case TermQueries::Found::Kitty:
      decoder_.SetKittyMode(true);
      out += modes_.Enter(TermMode::KittyKeys, "\x1b[>1u", "\x1b[<u");
      break;
    case TermQueries::Found::ModeReset:
      // Alt as an Esc prefix, not as the eighth bit (xterm sends Alt-H as è).
      if (found.mode == 1036) out += modes_.Enter(TermMode::MetaSendsEscape, "\x1b[?1036h", "\x1b[?1036l");
      if (found.mode == 1039) out += modes_.Enter(TermMode::AltSendsEscape, "\x1b[?1039h", "\x1b[?1039l");
      break;
    case TermQueries::Found::UserTable:
      modes_.Enter(TermMode::Palette, "", queries_.UserTable());
      break;
    case TermQueries::Found::TableShows:
      // Where the default colours are entries of the table (mlterm), they
      // are set on their own first, so that what lies outside the cells
      // keeps the terminal's own background while the table follows ours.
      if (const std::string own = queries_.DefaultColours(); !own.empty())
        out += modes_.Enter(TermMode::DefaultColours, own, own);
      writer_.SetMode(ColourMode::Palette16);
      repaint_ = true;
      break;
    case TermQueries::Found::Nothing:
    case TermQueries::Found::Done:
      break;
  }
  Write(out);
}

void TtyHost::DeliverKeys() {
  if (time_.Paused()) {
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

// ---------------------------------------------------------------- signals

void TtyHost::Suspend() {
  // In the process group of its session's leader (script -c, ssh host cmd,
  // a terminal's -e) no shell waits to take a stop and the kernel drops it:
  // the terminal is not given back for nothing.
  if (!config_.signals || ::getpgrp() == ::getsid(0)) return;
  FlushAll();
  AwaitAnswers();
  restore::Restore();
  struct sigaction dfl{}, ours{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGTSTP, &dfl, &ours);
  // The whole process group stops, as the shell's job control expects: a
  // wrapper that started us stops too, and the shell gets its prompt back.
  ::kill(0, SIGTSTP);  // stops here until fg
  ::sigaction(SIGTSTP, &ours, nullptr);
  restore::TakeContinue();
  Resume();
}

void TtyHost::Resume() {
  // Stopped by someone else, the modes are still ours (or the shell's):
  // left first, so entering them again keeps every push and pop paired.
  FlushAll();
  AwaitAnswers();
  restore::Restore();
  writer_.ForgetPalette();
  EnterScreen();  // asks for the size again where it was given
  if (modes_.On(TermMode::WindowSize)) grow_.untilUs = RealUs() + kGrowWaitUs;
  CheckSize();
  repaint_ = true;
}

void TtyHost::HandleSignals() {
  char drain[64];
  while (::read(wakePipe_[0], drain, sizeof drain) > 0) {
  }
  // Ended from outside: the terminal given back, the process ended by the
  // signal, an unfinished save removed.
  if (restore::EndingCame()) restore::EndBy(restore::Ending());
  if (restore::TakeStop()) Suspend();
  if (restore::TakeContinue()) Resume();
  if (restore::TakeResize()) {
    CheckSize();
    repaint_ = true;
  }
}

// ---------------------------------------------------------------- frames

void TtyHost::Present(const pc::DisplayState& s, std::uint64_t frame) {
  frame_ = FrameFromDisplay(s);
  resting_.Saw(frame_.colours, frame);
  if (time_.Paused()) return;
  // While the terminal has not taken the last frame, the frames in between
  // are dropped: effects keep their length over a slow link, and the
  // newest goes out as soon as there is room.
  owed_ = TerminalBehind();
  if (owed_) return;
  // The console shows the font the emulated adapter has.
  console_.ShowFont(s.font);
  std::string out;
  writer_.Update(frame_, out);
  shown_ = frame_;
  Write(out);
  if (reports_ && !out.empty()) AskStatus();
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
  if (owed_ && !TerminalBehind()) Present(machine_->Latched(), pacer_.Next());
  if (repaint_) {
    repaint_ = false;
    writer_.Invalidate();
    Present(machine_->Latched(), pacer_.Next());
  }
  const auto last = pacer_.Latest(now);
  if (!last) return;
  if (NextWantedFrame() <= *last && machine_->LatchFrame(*last)) Present(machine_->Latched(), *last);
  pacer_.PassThrough(*last);
}

std::uint64_t TtyHost::NextWakeUs() const {
  // The decoder runs on real time, which a pause has moved ahead.
  const std::uint64_t esc = decoder_.Deadline();
  std::uint64_t wake = esc == pc::kForever ? esc : esc - std::min(esc, time_.PausedUs());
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
    console_.ReadLeds(*machine_);
    if (time_.Paused() && !exitThrown_) {
      // The program is paused until the window is large enough again; only
      // signals, input (for the break key), the Esc timeout and the end of
      // the wait for a size asked for wake it.
      const std::uint64_t real = RealUs();
      if (grow_.untilUs != 0 && real >= grow_.untilUs) {
        grow_.untilUs = 0;
        CheckSize();
        continue;
      }
      const std::uint64_t wake = std::min(decoder_.Deadline(), grow_.untilUs != 0 ? grow_.untilUs : pc::kForever);
      Sleep(wake == pc::kForever ? wake : wake > real ? wake - real : 0);
      continue;
    }
    const std::uint64_t now = NowUs();
    // The system sees time stop at its deadline: a late wake must not latch
    // a retrace that, for the system, has not happened yet (a start address
    // shown without the row scan it writes during that retrace).
    PresentDue(deadlineUs == 0 ? now : std::min(now, deadlineUs));
    if (wakeOnInput && machine_->InputEvents() != inputBefore) return;
    if (now >= deadlineUs) return;
    std::uint64_t wake = std::min(deadlineUs, NextWakeUs());
    if (owed_ && outAt_ == out_.size()) {
      // A frame owed to a terminal whose answer is late goes at its time;
      // one that counts what it has not sent is looked at again soon.
      const std::uint64_t due = AnswerDueUs(), real = RealUs();
      wake = std::min(wake, now + (due > real ? due - real : 10'000));
    }
    Sleep(wake == pc::kForever ? wake : wake > now ? wake - now : 0);
  }
}

void TtyHost::Sleep(std::uint64_t us) {
  // Bytes waiting for the terminal wake the host once it has room for them.
  const bool waiting = outAt_ < out_.size();
  pollfd fds[3] = {{inputGone_ ? -1 : config_.inFd, POLLIN, 0},
                   {wakePipe_[0], POLLIN, 0},
                   {waiting ? config_.outFd : -1, POLLOUT, 0}};
  clock_.Sleep(fds, 3, us);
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
