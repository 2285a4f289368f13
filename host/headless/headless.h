// The headless host: the PC on virtual time, typed at by a script, its frames
// kept for inspection. Whole-program tests run on it in milliseconds.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/host_common.h"
#include "pc/pc.h"

namespace host {

// The program waits for input that the script will never give.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("the program waits for a key and the script has none left") {}
};

class HeadlessHost : public pc::HostLink {
 public:
  static constexpr std::uint16_t kFixedClockMhz = 133;

  struct Options {
    bool sound = false;        // an audio device is present; samples are kept
    // With sound, whether the audio is rendered into Samples() as time
    // passes (the tune player's timer runs inside the rendering), or not at
    // all: the SoundBlaster answers, no tune advances, and no time goes into
    // synthesis.
    bool renderAudio = true;
    // How the audio is rendered: 0, exactly as far as virtual time has come;
    // otherwise in pulls of this many frames, each as soon as virtual time
    // reaches its first frame, as a device that keeps one pull queued asks.
    std::size_t audioPull = 0;
    bool realClock = false;    // waits take real time (for timing effects)
    bool vesa = false;         // the video BIOS answers as a VESA BIOS
    pc::WindowsAnswer windows{};  // the Windows the machine reports running
    pc::Date date{};
    // The processor clock the start-up report shows: fixed as the date is,
    // so the same run gives the same screens (0 measures, which on virtual
    // time gives a different figure every run).
    std::uint16_t clockMhz = kFixedClockMhz;
    std::uint64_t timeOfDayUs = 10ull * 3600 * 1'000'000;  // at start; runs on with virtual time
    std::filesystem::path fileRoot = ".";  // where the program's files go
  };

  HeadlessHost();
  explicit HeadlessHost(Options options);
  ~HeadlessHost() override;

  pc::Machine& Machine() { return *machine_; }

  // --- Script. Events are handed over in order, each once its time has come
  // and the keyboard buffer has room, as a typist who waits would.
  void Key(const pc::KeyEvent& ev, std::uint64_t atUs = 0);
  void Keys(std::initializer_list<pc::KeyEvent> evs);
  void Type(std::string_view cp437);  // each byte as a typed character
  void Locks(bool capsLock, bool numLock, std::uint64_t atUs = 0);
  std::size_t PendingScript() const { return script_.size(); }
  // Called when the program waits for input and nothing is left to come: it
  // may add events (a typist who answers only when asked) and return true;
  // otherwise, or when it adds none, the run ends with ScriptExhausted.
  std::function<bool()> onScriptDry;

  // --- Time.
  std::uint64_t NowUs() override;
  void WaitUntil(std::uint64_t deadlineUs, bool wakeOnInput) override;
  // Runs fn once virtual time reaches atUs (while the program waits).
  void At(std::uint64_t atUs, std::function<void()> fn) { timers_.emplace(atUs, std::move(fn)); }
  // Lets virtual time pass as if the program waited.
  void Advance(std::uint64_t us) { WaitUntil(NowUs() + us, false); }

  // --- Output.
  void Bell() override { ++bells_; }
  void SpeakerChanged(bool on, double hz) override;
  pc::Date LocalDate() override { return options_.date; }
  std::uint64_t LocalTimeUs() override { return options_.timeOfDayUs + NowUs(); }
  int Bells() const { return bells_; }
  const std::vector<std::pair<std::uint64_t, double>>& SpeakerLog() const { return speakerLog_; }

  // What the form tells a host that puts the screen into words: the field
  // being edited (a length of 0 when none is), and whether typed input is
  // not yet saved, with how often that changed.
  struct EditedField {
    std::string prompt;
    int column = 0, row = 0, length = 0;
  };
  void EditingField(std::string_view prompt, int column, int row, int length) override {
    field_ = EditedField{std::string(prompt), column, row, length};
  }
  void UnsavedInput(bool unsaved) override {
    unsavedChanges_ += unsaved != unsaved_;
    unsaved_ = unsaved;
  }
  void ChoiceLit(std::string_view label) override { choice_ = label; }
  const EditedField& Field() const { return field_; }
  // The label of the menu item last lit.
  const std::string& Choice() const { return choice_; }
  bool Unsaved() const { return unsaved_; }
  int UnsavedChanges() const { return unsavedChanges_; }

  // Called with every latched frame that changed (frame number, state).
  std::function<void(std::uint64_t, const pc::DisplayState&)> onFrame;
  std::uint64_t FramesLatched() const { return framesLatched_; }
  std::uint64_t FramesChanged() const { return framesChanged_; }
  // Renders what the display shows now (as the next frame would latch it).
  pc::FrameBuffer RenderNow() const;

  // Audio rendered so far on virtual time (with Options::sound), stereo.
  const std::vector<std::int16_t>& Samples() const { return samples_; }
  // After the run: renders on, as a device plays out what it still has, until
  // nothing is left sounding (at most maxUs more).
  void FinishAudio(std::uint64_t maxUs);

 private:
  struct Event {
    std::uint64_t atUs;
    bool isLocks;
    pc::KeyEvent key;
    bool caps, num;
  };
  Options options_;
  std::unique_ptr<pc::Machine> machine_;
  std::deque<Event> script_;
  std::multimap<std::uint64_t, std::function<void()>> timers_;
  std::uint64_t nowUs_ = 0;
  std::uint64_t realStartUs_ = 0;
  RetracePacer pacer_;
  std::uint64_t framesLatched_ = 0, framesChanged_ = 0;
  std::uint64_t audioFrames_ = 0;
  std::vector<std::int16_t> samples_;
  std::vector<std::pair<std::uint64_t, double>> speakerLog_;
  int bells_ = 0;
  EditedField field_;
  std::string choice_;
  bool unsaved_ = false;
  int unsavedChanges_ = 0;

  bool DeliverDue();
  void PassTime(std::uint64_t toUs);
  // Renders what is due by frame dueFrames (in pulls: every pull begun by then).
  void RenderAudio(std::uint64_t dueFrames);
};

// Writes a 720x400 frame as a PNG file; false when the file can't be written.
bool WritePng(const std::string& path, const pc::FrameBuffer& frame, std::string* why = nullptr);

}  // namespace host
