#include "music/tune_player.h"

#include <adplug/fprovide.h>
#include <adplug/opl.h>
#include <adplug/rad2.h>
#include <binstr.h>

#include <memory>

#include "pc/pc.h"

namespace music {

namespace {

constexpr std::uint16_t kOplIndex = 0x388, kOplData = 0x389;

// AdPlug's view of the machine's chip: each write one whole register write
// on the bus of the thread that plays, the second bank chosen by setchip().
class BusOpl final : public Copl {
 public:
  BusOpl() { currType = TYPE_OPL3; }
  // The system thread's bus while no handler plays, the handler's bus in it.
  void Attach(pc::ChipBus* bus) { bus_ = bus; }
  void write(int reg, int val) override {
    bus_->Write(static_cast<std::uint16_t>(((currChip << 8) | reg) & 0x1FF), static_cast<std::uint8_t>(val));
  }
  void init() override { bus_->Reset(); }

 private:
  pc::ChipBus* bus_ = nullptr;
};

// Hands the player the module in memory; the name it asks for is ignored.
class MemoryProvider final : public CFileProvider {
 public:
  explicit MemoryProvider(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  binistream* open(std::string) const override {
    // binisstream only reads, through a pointer it was given without const.
    auto* s = new binisstream(const_cast<std::uint8_t*>(bytes_.data()), bytes_.size());
    s->setFlag(binio::BigEndian, false);
    return s;
  }
  void close(binistream* f) const override { delete f; }

 private:
  std::span<const std::uint8_t> bytes_;
};

// One tune from its start. The system thread loads it while no handler
// runs; from then on only the handler touches it, and keeps it alive.
struct Playing {
  BusOpl opl;
  Crad2Player player{&opl};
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

  auto tune = std::make_shared<Playing>();
  tune->opl.Attach(&sound.SystemChip());
  tune->opl.init();
  if (!tune->player.load("tune.rad", MemoryProvider(module))) {
    tune->opl.init();
    return 2;
  }
  // The player starts again at order 0 by itself when its list ends, so
  // update()'s end-of-song answer is of no interest.
  sound.SetTimerHandler(tune->player.getrefresh(), [tune](pc::ChipBus& chip) {
    tune->opl.Attach(&chip);
    tune->player.update();
  });
  g.playing = std::move(tune);
  return 0;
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
