/*
 * Keeps the adapter's registers, colour table and font as bytes and answers port accesses from
 * them. The index ports 3C4h and 3D4h choose the register that the data port after them reaches,
 * so the index has to be written first. Colours pass through 3C9h one component at a time, with
 * separate positions for reading and writing. SetMode3 loads the text-mode defaults, and
 * LoadGlyphs then replaces glyphs in that font.
 */
#include "pc/vga.h"

#include <algorithm>

namespace pc {
namespace {

// Colour 6 goes to entry 20, which DefaultDacEntry makes 42, 21, 0 (brown); entry 6 itself would
// be 42, 42, 0, a dark yellow.
constexpr std::array<std::uint8_t, 16> kMode3AttrPalette = {0, 1, 2, 3, 4, 5, 20, 7,
                                                            56, 57, 58, 59, 60, 61, 62, 63};

// The 64-colour table of the 16-colour modes: bits 2/1/0 are red, green and
// blue at two thirds, bits 5/4/3 the same at one third.
std::array<std::uint8_t, 3> DefaultDacEntry(int i) {
  auto level = [&](int hi, int lo) {
    return static_cast<std::uint8_t>(((i >> hi) & 1) * 42 + ((i >> lo) & 1) * 21);
  };
  return {level(2, 5), level(1, 4), level(0, 3)};
}

}  // namespace

// The colour table, palette and font stay zero until SetMode3 loads them.
Vga::Vga() { seq_[1] = 0x00; }

void Vga::SetMode3(const Font& adapterFont) {
  seq_ = {0x03, 0x00, 0x03, 0x00, 0x02};
  seqIndex_ = 0;
  crtc_ = CrtcRegs{};
  crtcIndex_ = 0;
  // The 64 colours repeat four times, so entry 64 equals entry 0.
  for (int i = 0; i < 256; ++i) dac_[i] = DefaultDacEntry(i & 63);
  dacReadIndex_ = dacWriteIndex_ = 0;
  dacReadComponent_ = dacWriteComponent_ = 0;
  dacState_ = 0;
  attrPalette_ = kMode3AttrPalette;
  font_ = adapterFont;
}

// Null for an index above 18h: In then reads FFh and Out drops the value.
std::uint8_t* Vga::CrtcRegister(std::uint8_t index) {
  switch (index) {
    case 0x07: return &crtc_.overflow;
    case 0x08: return &crtc_.presetRowScan;
    case 0x09: return &crtc_.maxScanLine;
    case 0x0A: return &crtc_.cursorStart;
    case 0x0B: return &crtc_.cursorEnd;
    case 0x0C: return &crtc_.startHigh;
    case 0x0D: return &crtc_.startLow;
    case 0x0E: return &crtc_.cursorHigh;
    case 0x0F: return &crtc_.cursorLow;
    case 0x18: return &crtc_.lineCompare;
    default: return index < crtc_.other.size() ? &crtc_.other[index] : nullptr;
  }
}

std::uint8_t Vga::In(std::uint16_t port, bool inRetrace) {
  switch (port) {
    case 0x3C4: return seqIndex_;
    case 0x3C5: return seqIndex_ < seq_.size() ? seq_[seqIndex_] : 0xFF;
    case 0x3D4: return crtcIndex_;
    case 0x3D5: {
      const std::uint8_t* r = CrtcRegister(crtcIndex_);
      return r ? *r : 0xFF;
    }
    case 0x3C7: return dacState_;
    case 0x3C8: return dacWriteIndex_;
    case 0x3C9: {
      const std::uint8_t v = dac_[dacReadIndex_][dacReadComponent_];
      if (++dacReadComponent_ == 3) {
        dacReadComponent_ = 0;
        ++dacReadIndex_;
      }
      return v;
    }
    case 0x3DA:
      // Bit 3 vertical retrace; bit 0 (display disabled) is set with it.
      return inRetrace ? 0x09 : 0x00;
    default: return 0xFF;
  }
}

void Vga::Out(std::uint16_t port, std::uint8_t value) {
  switch (port) {
    case 0x3C4: seqIndex_ = value; break;
    case 0x3C5: if (seqIndex_ < seq_.size()) seq_[seqIndex_] = value; break;
    case 0x3D4: crtcIndex_ = value; break;
    case 0x3D5:
      if (std::uint8_t* r = CrtcRegister(crtcIndex_)) *r = value;
      break;
    case 0x3C7:
      dacReadIndex_ = value;
      dacReadComponent_ = 0;
      dacState_ = 3;
      break;
    case 0x3C8:
      dacWriteIndex_ = value;
      dacWriteComponent_ = 0;
      dacState_ = 0;
      break;
    case 0x3C9:
      // The entry changes only when its third component arrives; a write to 3C8h before that
      // abandons the partial colour. The 8-bit index wraps from 255 to 0.
      dacWriteLatch_[dacWriteComponent_] = value & 63;
      if (++dacWriteComponent_ == 3) {
        dacWriteComponent_ = 0;
        dac_[dacWriteIndex_] = dacWriteLatch_;
        ++dacWriteIndex_;
      }
      break;
    default: break;
  }
}

void Vga::LoadGlyphs(const std::uint8_t* glyphs, int first, int count) {
  for (int i = 0; i < count; ++i) {
    // Glyph numbers wrap: two glyphs from 255 on fill 255 and 0.
    const int g = (first + i) & 0xFF;
    std::copy_n(glyphs + 16 * i, 16, font_.begin() + 16 * g);
  }
}

}  // namespace pc
