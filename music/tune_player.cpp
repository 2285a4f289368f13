#include "music/tune_player.h"

#include <memory>

#include "fm/synthesis.h"
#include "pc/pc.h"

namespace music {

namespace {

constexpr std::uint16_t kOplIndex = 0x388, kOplData = 0x389;

// One tune from its start. The system thread loads it while no handler
// runs; from then on only the handler touches it, and keeps it alive. The
// replayer writes to the bus of the thread that plays: the system thread's
// while it loads, the handler's in the handler.
class Playing {
 public:
  explicit Playing(pc::ChipBus& bus) : bus_(&bus), fm_(fm::Synthesis()) {}
  Playing(const Playing&) = delete;
  Playing& operator=(const Playing&) = delete;
  ~Playing() {
    if (tune_ != nullptr) fm_->tune_delete(tune_);
  }
  bool Load(std::span<const std::uint8_t> module) {
    if (fm_ == nullptr) return false;
    const VorliskFmBus bus{&Write, &Reset, this};
    tune_ = fm_->tune_new(module.data(), module.size(), &bus);
    return tune_ != nullptr;
  }
  double Rate() const { return fm_->tune_rate(tune_); }
  void Step(pc::ChipBus& bus) {
    bus_ = &bus;
    fm_->tune_step(tune_);
  }

 private:
  static void Write(void* self, std::uint16_t reg, std::uint8_t value) {
    static_cast<Playing*>(self)->bus_->Write(reg, value);
  }
  static void Reset(void* self) { static_cast<Playing*>(self)->bus_->Reset(); }

  pc::ChipBus* bus_;
  const VorliskFm* fm_;
  VorliskFmTune* tune_ = nullptr;
};

struct State {
  bool installed = false;
  bool chipFound = false;
  std::shared_ptr<Playing> playing;
  TunePlayerCalls calls;
};
State g;

void OplOut(pc::Machine& m, std::uint8_t reg, std::uint8_t value) {
  m.Out(kOplIndex, reg);
  m.Out(kOplData, value);
}

// The AdLib test: timer 1 must not have run out before it starts and must
// have run out 80 microseconds after.
bool ChipAnswers(pc::Machine& m) {
  OplOut(m, 0x04, 0x60);
  OplOut(m, 0x04, 0x80);
  const std::uint8_t before = m.In(kOplIndex);
  OplOut(m, 0x02, 0xFF);
  OplOut(m, 0x04, 0x21);
  std::uint8_t after = 0;
  for (int i = 0; i < 100; ++i) after = m.In(kOplIndex);  // a read takes a microsecond
  OplOut(m, 0x04, 0x60);
  OplOut(m, 0x04, 0x80);
  return (before & 0xE0) == 0x00 && (after & 0xE0) == 0xC0;
}

// No handler runs once this returns, and the chip is quiet.
void Silence(pc::Sound& sound) {
  sound.SetTimerHandler(0, nullptr);
  g.playing.reset();
  pc::ChipBus& chip = sound.SystemChip();
  for (std::uint16_t bank : {std::uint16_t{0x000}, std::uint16_t{0x100}})
    for (std::uint16_t channel = 0; channel < 9; ++channel)
      chip.Write(static_cast<std::uint16_t>(bank | (0xB0 + channel)), 0x00);  // key off
  chip.Reset();
}

}  // namespace

void InstallTunePlayer() {
  ++g.calls.install;
  if (g.installed) return;
  pc::Machine& m = pc::Pc();
  g.installed = true;
  g.chipFound = ChipAnswers(m);
  if (g.chipFound) m.Audio().SystemChip().Reset();
  // However the program ends: at its last step, after the break key, or
  // after a file error.
  m.AtExit([&m] {
    if (!g.installed) return;
    Silence(m.Audio());
    UninstallTunePlayer();
  });
}

std::uint8_t PlayTune(std::span<const std::uint8_t> module) {
  ++g.calls.play;
  g.calls.lastModule = module.data();
  pc::Sound& sound = pc::Pc().Audio();
  sound.SetTimerHandler(0, nullptr);
  g.playing.reset();
  if (!g.installed || !g.chipFound) return 1;

  auto tune = std::make_shared<Playing>(sound.SystemChip());
  if (!tune->Load(module)) return 2;
  sound.SetTimerHandler(tune->Rate(), [tune](pc::ChipBus& chip) { tune->Step(chip); });
  g.playing = std::move(tune);
  return 0;
}

void FadeTune(std::uint32_t ms) {
  ++g.calls.fade;
  if (g.playing) pc::Pc().Audio().FadeChip(0.0, std::uint64_t{ms} * 1000);
}

void StopTune() {
  ++g.calls.stop;
  if (g.installed) Silence(pc::Pc().Audio());
}

void UninstallTunePlayer() {
  ++g.calls.uninstall;
  if (!g.installed) return;
  pc::Pc().Audio().SetTimerHandler(0, nullptr);
  g.playing.reset();
  g.installed = false;
  g.chipFound = false;
}

const TunePlayerCalls& TunePlayerActivity() { return g.calls; }

void ResetTunePlayer() { g = State{}; }

}  // namespace music
