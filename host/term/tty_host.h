// The HostLink over a terminal: raw input through the key decoder, frames
// through the screen writer at retrace ends, sleeping between. Run() in
// term_host.h builds one over standard input and output; tests build one
// over a pseudo-terminal with a virtual clock.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "host/common/host_common.h"
#include "host/term/charset.h"
#include "host/term/key_decoder.h"
#include "host/term/screen_writer.h"
#include "host/term/term_frame.h"
#include "host/term/term_modes.h"
#include "host/term/term_queries.h"
#include "host/term/tty_clock.h"
#include "pc/pc.h"

namespace host::term {

struct TtyConfig {
  // Termios and input on the one, every byte out on the other; they may be
  // the same descriptor.
  int inFd = 0, outFd = 1;
  ColourMode colour = ColourMode::Indexed256;  // without the palette path
  bool multiplexer = false;                    // tmux, screen: no palette path
  bool linuxConsole = false;                   // its own palette escape, no queries
  bool inKonsole = false;                      // KONSOLE_VERSION is set
  bool queryTerminal = true;                   // ask for sync, kitty keys, the palette
  bool signals = true;                         // install the signal handlers
  bool sound = true;                           // try the audio device
  std::string smkx, rmkx;                      // keypad transmit on and off
  // The locale's character set when it is not UTF-8.
  std::shared_ptr<const Charset> charset;
  // Why the terminal cannot show the program, when it cannot.
  std::string unusable;
  // The clock and the sleep; nullptr: the real ones. Must outlive the host.
  TtyClock* clock = nullptr;

  // From TERM and its terminfo entry, COLORTERM, TMUX, STY, KONSOLE_VERSION
  // and the locale.
  static TtyConfig FromEnvironment();
};

// The notice a window smaller than 80x25 shows, word-wrapped to its width;
// how to get a terminal of that size where the rows allow.
std::string SmallWindowNotice(int cols, int rows = 25);

// The host's two times: real time since the start, and the system's, which
// stands still while the program is paused.
class PausableTime {
 public:
  void Start(std::uint64_t clockUs) { startUs_ = clockUs; }
  std::uint64_t Real(std::uint64_t clockUs) const { return clockUs - startUs_; }
  std::uint64_t System(std::uint64_t realUs) const { return (paused_ ? pauseStartUs_ : realUs) - pausedUs_; }
  // Real time taken out of the system's so far.
  std::uint64_t PausedUs() const { return pausedUs_; }
  bool Paused() const { return paused_; }
  void Pause(bool on, std::uint64_t realUs);

 private:
  std::uint64_t startUs_ = 0, pausedUs_ = 0, pauseStartUs_ = 0;
  bool paused_ = false;
};

// What only the Linux virtual console has: keyboard LEDs to read the locks
// from, and a font the program's can be loaded into (the user's put back
// by the restore routine).
class VtConsole {
 public:
  void Start(int inFd, int outFd, bool linuxConsole);
  void ReadLeds(pc::Machine& machine) const;
  // Shows the font the emulated adapter holds.
  void ShowFont(const std::array<std::uint8_t, 4096>& font);
  // The user's font is back (suspend, resume).
  void Forget() { loaded_ = {}; }

 private:
  int inFd_ = -1;
  bool leds_ = false, font_ = false;
  std::array<std::uint8_t, 4096> loaded_{};
};

class TtyHost : public pc::HostLink {
 public:
  explicit TtyHost(TtyConfig config);
  ~TtyHost() override;
  TtyHost(const TtyHost&) = delete;
  TtyHost& operator=(const TtyHost&) = delete;

  // Puts the terminal into raw mode on the alternate screen. False with a
  // one-line reason when the terminal can't be set up.
  bool Start(std::string& error);
  // Runs the program; gives the terminal back before returning.
  int Run(const std::function<void()>& entry);
  // Gives the terminal back; with leaveScreen the last screen's rows of text
  // stay on the normal screen. Idempotent.
  void Finish(bool leaveScreen);

  pc::Machine& Machine() { return *machine_; }
  std::uint64_t BytesWritten() const { return bytesWritten_; }
  std::uint64_t Wakeups() const { return wakeups_; }
  // Keys decoded and not yet in the BIOS buffer; more than this many are
  // dropped, as a full keyboard buffer drops them.
  static constexpr std::size_t kMaxPendingKeys = 256;
  std::size_t PendingKeys() const { return pendingKeys_.size(); }
  ColourMode Colour() const { return writer_.Mode(); }

  // --- HostLink
  std::uint64_t NowUs() override;
  void WaitUntil(std::uint64_t deadlineUs, bool wakeOnInput) override;
  void Bell() override;
  void SpeakerChanged(bool on, double hz) override;
  pc::Date LocalDate() override;

 private:
  struct Audio;
  const TtyConfig config_;
  TtyClock& clock_;
  PausableTime time_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<Audio> audio_;
  ModeTable modes_;
  TermQueries queries_;
  VtConsole console_;
  // Input.
  KeyDecoder decoder_;
  std::deque<pc::KeyEvent> pendingKeys_;
  bool inputGone_ = false, exitThrown_ = false;
  // Frames.
  ScreenWriter writer_;
  RetracePacer pacer_;
  TermFrame frame_{}, shown_{};  // the last latched, the last written
  bool owed_ = false;            // the terminal has not been sent the latest frame
  // What is written and not yet taken by the terminal: out_ from outAt_.
  std::string out_;
  std::size_t outAt_ = 0;
  // Status requests: whether the terminal answers them, how many wait for
  // an answer, when the last was asked (real time).
  bool reports_ = false;
  int unanswered_ = 0;
  std::uint64_t askedUs_ = 0;
  RestingColours resting_;
  // How the program ended: its exit code and what the terminal showed then.
  struct Ending {
    int code = 0;
    TermFrame shown{};
  } ending_;
  bool repaint_ = false;  // present the latched frame again, all of it
  // A window too small is asked to grow once, at start: the size it had
  // and the size asked for; until untilUs the notice waits for it.
  struct Grow {
    int oldCols = 0, oldRows = 0, cols = 0, rows = 0;
    std::uint64_t untilUs = 0;
  } grow_;
  // The session.
  termios saved_{};
  int wakePipe_[2] = {-1, -1};
  bool started_ = false, finished_ = false;
  std::uint64_t bytesWritten_ = 0, wakeups_ = 0;

  std::uint64_t RealUs() const { return time_.Real(clock_.NowUs()); }
  void EnterScreen();
  void Write(std::string_view bytes);
  // Writes what the terminal has room for; true when nothing waits.
  bool Flush();
  // Waits until everything is written (at most 10 s).
  void FlushAll();
  // The terminal has not taken all that was written, or not yet answered
  // the status request behind the last frame.
  bool TerminalBehind();
  void AskStatus();
  // Until when the last status request's answer is waited for; 0: none.
  std::uint64_t AnswerDueUs() const;
  // Takes in the answers still to come (at most until they are due).
  void AwaitAnswers();
  void PumpInput();
  void Handle(const Decoded& d);
  void DeliverKeys();
  void HandleSignals();
  void Suspend();
  void Resume();
  void CheckSize();
  std::pair<int, int> TermSize() const;
  void AskToGrow(int cols, int rows);
  void PresentDue(std::uint64_t now);
  void Present(const pc::DisplayState& s, std::uint64_t frame);
  std::uint64_t NextWantedFrame() const;
  std::uint64_t NextWakeUs() const;
  // Sleeps until input, a signal, or us microseconds (pc::kForever: no end).
  void Sleep(std::uint64_t us);
};

}  // namespace host::term
