// The FM synthesis of the sound card and the tune player: AdPlug's Woody
// chip emulator and its RAD replayer, behind a table of plain C functions,
// so that the machine and the system see neither AdPlug's classes nor its
// exceptions.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VorliskFmChip VorliskFmChip;
typedef struct VorliskFmTune VorliskFmTune;

// Where a tune's register writes go: reg 000h-1FFh, the second bank in bit 8.
typedef struct VorliskFmBus {
  void (*write)(void* context, uint16_t reg, uint8_t value);
  void (*reset)(void* context);
  void* context;
} VorliskFmBus;

typedef struct VorliskFm {
  // A chip at power-on that renders 16-bit stereo frames; null when out of
  // memory.
  VorliskFmChip* (*chip_new)(uint32_t sample_rate);
  void (*chip_write)(VorliskFmChip* chip, uint16_t reg, uint8_t value);
  void (*chip_reset)(VorliskFmChip* chip);
  void (*chip_render)(VorliskFmChip* chip, int16_t* frames, size_t count);
  void (*chip_delete)(VorliskFmChip* chip);
  // A RAD version 1 module from its start, its bytes kept by the caller for
  // the tune's whole life, writing through bus (copied); null when the
  // replayer refuses the module.
  VorliskFmTune* (*tune_new)(const uint8_t* module, size_t size, const VorliskFmBus* bus);
  // How often a second tune_step must run.
  double (*tune_rate)(VorliskFmTune* tune);
  void (*tune_step)(VorliskFmTune* tune);
  void (*tune_delete)(VorliskFmTune* tune);
} VorliskFm;

#ifdef __cplusplus
}

namespace fm {

// The table, or null in a program built without sound.
const VorliskFm* Synthesis();

}  // namespace fm
#endif
