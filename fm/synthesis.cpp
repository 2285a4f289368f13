#include "fm/synthesis.h"

#include <adplug/fprovide.h>
#include <adplug/opl.h>
#include <adplug/rad2.h>
#include <adplug/wemuopl.h>
#include <binstr.h>

#include <memory>
#include <new>

// The opaque handles of the table are these.
// The Woody emulator: a tenth of the Nuked one's cost (a tune playing at the
// menu must stay within a few per cent of a core), and like it, unlike the
// Ken and Satoh ones, it keeps the second bank's channels apart.
struct VorliskFmChip {
  explicit VorliskFmChip(int rate) : opl(rate, true, true) {}
  CWemuopl opl;
};

namespace {

// AdPlug's view of the caller's chip: each write one whole register write on
// the caller's bus, the second bank chosen by setchip().
class BusOpl final : public Copl {
 public:
  explicit BusOpl(const VorliskFmBus& bus) : bus_(bus) { currType = TYPE_OPL3; }
  void write(int reg, int val) override {
    bus_.write(bus_.context, static_cast<uint16_t>(((currChip << 8) | reg) & 0x1FF), static_cast<uint8_t>(val));
  }
  void init() override { bus_.reset(bus_.context); }

 private:
  VorliskFmBus bus_;
};

// Hands the replayer the module in memory; the name it asks for is ignored.
class MemoryProvider final : public CFileProvider {
 public:
  MemoryProvider(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  binistream* open(std::string) const override {
    // binisstream only reads, through a pointer it was given without const.
    auto* s = new binisstream(const_cast<uint8_t*>(bytes_), size_);
    s->setFlag(binio::BigEndian, false);
    return s;
  }
  void close(binistream* f) const override { delete f; }

 private:
  const uint8_t* bytes_;
  size_t size_;
};

}  // namespace

struct VorliskFmTune {
  explicit VorliskFmTune(const VorliskFmBus& bus) : opl(bus) {}
  BusOpl opl;
  Crad2Player player{&opl};
};

namespace {

VorliskFmChip* ChipNew(uint32_t rate) { return new (std::nothrow) VorliskFmChip(static_cast<int>(rate)); }

void ChipWrite(VorliskFmChip* chip, uint16_t reg, uint8_t value) {
  chip->opl.setchip(reg >> 8);
  chip->opl.write(reg & 0xFF, value);
}

void ChipReset(VorliskFmChip* chip) { chip->opl.init(); }

void ChipRender(VorliskFmChip* chip, int16_t* frames, size_t count) {
  chip->opl.update(frames, static_cast<int>(count));
}

void ChipDelete(VorliskFmChip* chip) { delete chip; }

VorliskFmTune* TuneNew(const uint8_t* module, size_t size, const VorliskFmBus* bus) {
  try {
    auto tune = std::make_unique<VorliskFmTune>(*bus);
    tune->opl.init();
    if (tune->player.load("tune.rad", MemoryProvider(module, size))) return tune.release();
    tune->opl.init();
  } catch (...) {
    // Out of memory in the replayer: refused like a bad module.
  }
  return nullptr;
}

double TuneRate(VorliskFmTune* tune) { return tune->player.getrefresh(); }

// The replayer starts again at order 0 by itself when its list ends, so
// update()'s end-of-song answer is of no interest.
void TuneStep(VorliskFmTune* tune) { tune->player.update(); }

void TuneDelete(VorliskFmTune* tune) { delete tune; }

constexpr VorliskFm kTable{ChipNew, ChipWrite, ChipReset, ChipRender, ChipDelete,
                           TuneNew, TuneRate,  TuneStep,  TuneDelete};

}  // namespace

namespace fm {

const VorliskFm* Synthesis() { return &kTable; }

}  // namespace fm
