// The HostLink over a terminal: raw input through the key decoder, frames
// through the screen writer at retrace ends, sleeping in poll() between.
// Run() in term_host.h builds one over standard input and output; tests may
// build one over a pseudo-terminal.
#pragma once

#include <termios.h>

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
#include "host/term/tty_clock.h"
#include "pc/pc.h"

namespace host::term {

struct TtyConfig {
  int inFd = 0, outFd = 1;
  ColourMode colour = ColourMode::Indexed256;  // without the palette path
  bool multiplexer = false;                    // tmux, screen: no palette path
  bool linuxConsole = false;                   // its own palette escape, no queries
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

  // From TERM and its terminfo entry, COLORTERM, TMUX, STY and the locale.
  static TtyConfig FromEnvironment();
};

// The notice a window smaller than 80x25 shows, word-wrapped to its width.
std::string SmallWindowNotice(int cols);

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
  TtyConfig config_;
  TtyClock& clock_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<Audio> audio_;
  KeyDecoder decoder_;
  ScreenWriter writer_;
  TermFrame frame_{};
  bool haveFrame_ = false;
  std::deque<pc::KeyEvent> pendingKeys_;
  std::uint64_t startUs_ = 0;
  // While the window is too small the system's time stands still.
  std::uint64_t pausedUs_ = 0, pauseStartUs_ = 0;
  RetracePacer pacer_;
  bool repaint_ = false;         // present the latched frame again, all of it
  int wakePipe_[2] = {-1, -1};
  termios saved_{};
  bool started_ = false, finished_ = false;
  bool tooSmall_ = false;
  bool inputGone_ = false, exitThrown_ = false;
  // What the terminal told us.
  bool kittyOn_ = false;
  bool syncKnown_ = false;
  bool queriesDone_ = false;
  std::uint64_t queriesSentUs_ = 0;
  std::array<std::string, 16> userPalette_{};
  int paletteAnswers_ = 0;
  // Whether a change of the table takes effect: one entry set, asked back.
  bool probing_ = false;
  std::string probeAnswer_;
  std::uint32_t probeColour_ = 0;
  // xterm's "Alt sends Esc" modes as the user had them (DECRQM answers).
  int metaSendsEscape_ = 0, altSendsEscape_ = 0;
  std::string termName_;  // as the terminal names itself
  bool vtFont_ = false;
  std::array<std::uint8_t, 4096> loadedFont_{};
  bool consoleLeds_ = false;
  std::uint64_t bytesWritten_ = 0, wakeups_ = 0;

  std::uint64_t RealUs() const;
  void EnterScreen(bool first);
  void Paused(bool on);
  void UpdateRestoreSequence();
  void Write(std::string_view bytes);
  void PumpInput();
  void Handle(const Decoded& d);
  void DeliverKeys();
  void PollConsoleLeds();
  void HandleSignals();
  void Suspend();
  void CheckSize();
  void PresentDue(std::uint64_t now);
  void Present(const pc::DisplayState& s);
  std::uint64_t NextWantedFrame() const;
  std::uint64_t NextWakeUs() const;
  // Sleeps until input, a signal, or us microseconds (pc::kForever: no end).
  void Sleep(std::uint64_t us);
};

}  // namespace host::term
