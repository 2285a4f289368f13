#include "host/headless/headless.h"

#include <chrono>
#include <thread>

#include "host/common/host_common.h"

namespace host {

HeadlessHost::HeadlessHost() : HeadlessHost(Options{}) {}

HeadlessHost::HeadlessHost(Options options) : options_(options) {
  realStartUs_ = MonotonicUs();
  machine_ = std::make_unique<pc::Machine>(*this);
  machine_->Audio().SetAudioPresent(options_.sound);
  machine_->SetVesaBios(options_.vesa);
  machine_->SetWindows(options_.windows);
  machine_->SetFixedClockMhz(options_.clockMhz);
  machine_->SetFileRoot(options_.fileRoot);
}

HeadlessHost::~HeadlessHost() = default;

void HeadlessHost::Key(const pc::KeyEvent& ev, std::uint64_t atUs) {
  script_.push_back(Event{atUs, false, ev, false, false});
}

void HeadlessHost::Keys(std::initializer_list<pc::KeyEvent> evs) {
  for (const auto& ev : evs) Key(ev);
}

void HeadlessHost::Type(std::string_view cp437) {
  for (char c : cp437) Key(pc::Type(static_cast<std::uint8_t>(c)));
}

void HeadlessHost::Locks(bool capsLock, bool numLock, std::uint64_t atUs) {
  script_.push_back(Event{atUs, true, {}, capsLock, numLock});
}

std::uint64_t HeadlessHost::NowUs() {
  if (options_.realClock) nowUs_ = std::max(nowUs_, MonotonicUs() - realStartUs_);
  return nowUs_;
}

void HeadlessHost::SpeakerChanged(bool on, double hz) { speakerLog_.emplace_back(nowUs_, on ? hz : 0.0); }

bool HeadlessHost::DeliverDue() {
  bool any = false;
  while (!script_.empty() && script_.front().atUs <= nowUs_) {
    const Event& e = script_.front();
    if (e.isLocks) {
      machine_->SetLocks(e.caps, e.num);
    } else {
      if (machine_->KeyBufferFull()) break;
      machine_->KeyPress(e.key);
    }
    script_.pop_front();
    any = true;
  }
  return any;
}

void HeadlessHost::PassTime(std::uint64_t toUs) {
  // Latch every retrace that ends on the way, then the audio for the span.
  for (;;) {
    const std::uint64_t end = pacer_.NextEndUs();
    if (end > toUs) break;
    if (!options_.realClock) {
      // Up to the first frame whose latch could differ nothing can change:
      // those retraces pass at once (a program idle at a key costs nothing).
      const std::uint64_t frame = pacer_.Next();
      const std::uint64_t may = machine_->NextFrameThatMayChange(frame);
      if (may > frame) {
        const std::uint64_t last = std::min(may - 1, pc::RetracesEndedBy(toUs) - 1);
        framesLatched_ += last - frame + 1;
        nowUs_ = std::max(nowUs_, pc::RetraceEndUs(last));
        pacer_.PassThrough(last);
        continue;
      }
    }
    if (options_.realClock) {
      const std::uint64_t target = realStartUs_ + end;
      const std::uint64_t now = MonotonicUs();
      if (target > now) std::this_thread::sleep_for(std::chrono::microseconds(target - now));
    }
    nowUs_ = std::max(nowUs_, end);
    ++framesLatched_;
    const std::uint64_t frame = pacer_.Next();
    if (machine_->LatchFrame(frame)) {
      ++framesChanged_;
      if (onFrame) onFrame(frame, machine_->Latched());
    }
    pacer_.PassThrough(frame);
  }
  if (options_.realClock) {
    const std::uint64_t target = realStartUs_ + toUs;
    const std::uint64_t now = MonotonicUs();
    if (target > now) std::this_thread::sleep_for(std::chrono::microseconds(target - now));
  }
  nowUs_ = std::max(nowUs_, toUs);
  if (options_.sound && options_.renderAudio) RenderAudio(nowUs_ * pc::kSampleRate / 1'000'000);
}

void HeadlessHost::RenderAudio(std::uint64_t dueFrames) {
  auto render = [this](std::size_t n) {
    const std::size_t at = samples_.size();
    samples_.resize(at + 2 * n);
    machine_->Audio().Render(samples_.data() + at, n);
    audioFrames_ += n;
  };
  if (options_.audioPull == 0) {
    if (dueFrames > audioFrames_) render(static_cast<std::size_t>(dueFrames - audioFrames_));
  } else {
    while (audioFrames_ <= dueFrames) render(options_.audioPull);
  }
}

void HeadlessHost::FinishAudio(std::uint64_t maxUs) {
  if (!options_.sound || !options_.renderAudio) return;
  const std::uint64_t last = audioFrames_ + maxUs * pc::kSampleRate / 1'000'000;
  // A millisecond at a time, or a pull.
  const std::uint64_t ahead = options_.audioPull == 0 ? pc::kSampleRate / 1000 : 0;
  while (!machine_->Audio().Quiet() && audioFrames_ < last) RenderAudio(audioFrames_ + ahead);
}

void HeadlessHost::WaitUntil(std::uint64_t deadlineUs, bool wakeOnInput) {
  const std::uint64_t inputBefore = machine_->InputEvents();
  auto woken = [&] { return wakeOnInput && machine_->InputEvents() != inputBefore; };
  DeliverDue();
  while (!woken() && NowUs() < deadlineUs) {
    std::uint64_t target = deadlineUs;
    if (!script_.empty()) {
      const Event& e = script_.front();
      // A key waiting for room in the buffer comes once the program reads.
      if (e.isLocks || !machine_->KeyBufferFull()) target = std::min(target, std::max(e.atUs, nowUs_));
    } else if (deadlineUs == pc::kForever && onScriptDry && onScriptDry() && !script_.empty()) {
      continue;
    }
    if (!timers_.empty()) target = std::min(target, std::max(timers_.begin()->first, nowUs_));
    if (target == pc::kForever) throw ScriptExhausted();
    PassTime(target);
    while (!timers_.empty() && timers_.begin()->first <= nowUs_) {
      auto fn = std::move(timers_.begin()->second);
      timers_.erase(timers_.begin());
      fn();
    }
    DeliverDue();
  }
}

pc::FrameBuffer HeadlessHost::RenderNow() const {
  pc::FrameBuffer fb;
  pc::RenderFrame(machine_->CurrentDisplay(pacer_.Next()), fb);
  return fb;
}

}  // namespace host
