// The machine through its ports and BIOS services only, as a program sees
// it; nothing of the system is linked in.
#include <gtest/gtest.h>

#include "assets/assets.h"
#include "pc/cp437.h"
#include "pc/keys.h"
#include "support/machine_fixture.h"

namespace {

using pc::BiosKey;
using pc::KeyEvent;
using pc::KeyMods;
using pc::PcKey;
using pc::operator""_cp;
using testing_support::MachineTest;

// ---------------------------------------------------------------- text literals

TEST(Cp437, LiteralsBecomeScreenBytes) {
  constexpr auto t = "|08■|07 é·√"_cp;
  EXPECT_EQ(std::string(t.view()), std::string("|08\xFE|07 \x82\xFA\xFB"));
  constexpr auto glyphs = "☺♫▲▼⌂░█"_cp;
  EXPECT_EQ(std::string(glyphs.view()), std::string("\x01\x0E\x1E\x1F\x7F\xB0\xDB"));
}

TEST(Cp437, EveryByteRoundTripsThroughUtf8) {
  for (int b = 1; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(pc::FromUtf8(pc::ToUtf8(one)), one) << "byte " << b;
  }
  EXPECT_EQ(pc::FromUtf8("a\xE2\x82\xAC" "b"), "ab");  // the euro sign has no byte: dropped
}

// ---------------------------------------------------------------- key table

struct KeyCase {
  const char* name;
  KeyEvent ev;
  std::optional<BiosKey> want;
};

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, TurnsEventsIntoBiosPairs) {
  EXPECT_EQ(pc::TranslateKey(GetParam().ev), GetParam().want);
}

const KeyMods kShift{true, false, false};
const KeyMods kCtrl{false, true, false};
const KeyMods kAlt{false, false, true};

INSTANTIATE_TEST_SUITE_P(
    Pc, KeyTable,
    ::testing::Values(
        KeyCase{"F1", pc::Press(PcKey::F1), BiosKey{0, 59}}, KeyCase{"F5", pc::Press(PcKey::F5), BiosKey{0, 63}},
        KeyCase{"F10", pc::Press(PcKey::F10), BiosKey{0, 68}},
        KeyCase{"ShiftF1", pc::Press(PcKey::F1, kShift), BiosKey{0, 84}},
        KeyCase{"Home", pc::Press(PcKey::Home), BiosKey{0, 71}}, KeyCase{"Up", pc::Press(PcKey::Up), BiosKey{0, 72}},
        KeyCase{"PgUp", pc::Press(PcKey::PgUp), BiosKey{0, 73}},
        KeyCase{"Left", pc::Press(PcKey::Left), BiosKey{0, 75}},
        KeyCase{"Right", pc::Press(PcKey::Right), BiosKey{0, 77}},
        KeyCase{"End", pc::Press(PcKey::End), BiosKey{0, 79}},
        KeyCase{"Down", pc::Press(PcKey::Down), BiosKey{0, 80}},
        KeyCase{"PgDn", pc::Press(PcKey::PgDn), BiosKey{0, 81}},
        KeyCase{"Ins", pc::Press(PcKey::Ins), BiosKey{0, 82}}, KeyCase{"Del", pc::Press(PcKey::Del), BiosKey{0, 83}},
        KeyCase{"CtrlLeft", pc::Ctrl(PcKey::Left), BiosKey{0, 115}},
        KeyCase{"CtrlRight", pc::Ctrl(PcKey::Right), BiosKey{0, 116}},
        // The enhanced keyboard's own keys and combinations
        KeyCase{"F11", pc::Press(PcKey::F11), BiosKey{0, 0x85}},
        KeyCase{"F12", pc::Press(PcKey::F12), BiosKey{0, 0x86}},
        KeyCase{"ShiftF11", pc::Press(PcKey::F11, kShift), BiosKey{0, 0x87}},
        KeyCase{"CtrlF12", pc::Ctrl(PcKey::F12), BiosKey{0, 0x8A}},
        KeyCase{"AltF11", pc::Alt(PcKey::F11), BiosKey{0, 0x8B}},
        KeyCase{"CtrlUp", pc::Ctrl(PcKey::Up), BiosKey{0, 0x8D}},
        KeyCase{"CtrlDown", pc::Ctrl(PcKey::Down), BiosKey{0, 0x91}},
        KeyCase{"CtrlIns", pc::Ctrl(PcKey::Ins), BiosKey{0, 0x92}},
        KeyCase{"CtrlDel", pc::Ctrl(PcKey::Del), BiosKey{0, 0x93}},
        KeyCase{"CtrlHome", pc::Ctrl(PcKey::Home), BiosKey{0, 119}},
        KeyCase{"CtrlPgUp", pc::Ctrl(PcKey::PgUp), BiosKey{0, 132}},
        KeyCase{"ShiftUpIsUp", pc::Press(PcKey::Up, kShift), BiosKey{0, 72}},
        KeyCase{"AltUp", pc::Alt(PcKey::Up), BiosKey{0, 0x98}},
        KeyCase{"AltDel", pc::Alt(PcKey::Del), BiosKey{0, 0xA3}},
        KeyCase{"AltEsc", pc::Alt(PcKey::Esc), BiosKey{0, 0x01}},
        KeyCase{"AltBackspace", pc::Alt(PcKey::Backspace), BiosKey{0, 0x0E}},
        KeyCase{"CtrlTab", pc::Ctrl(PcKey::Tab), BiosKey{0, 0x94}},
        KeyCase{"AltTab", pc::Alt(PcKey::Tab), BiosKey{0, 0xA5}},
        KeyCase{"CtrlKeypad5", pc::Ctrl(PcKey::Keypad5), BiosKey{0, 0x8F}},
        KeyCase{"CtrlKeypadMinus", pc::Ctrl(PcKey::KeypadMinus), BiosKey{0, 0x8E}},
        KeyCase{"AltKeypadPlus", pc::Alt(PcKey::KeypadPlus), BiosKey{0, 0x4E}},
        KeyCase{"CtrlY", pc::Ctrl(PcKey::Y), BiosKey{25, 0x15}},
        KeyCase{"CtrlA", pc::Ctrl(PcKey::A), BiosKey{1, 0x1E}},
        KeyCase{"AltH", pc::Alt(PcKey::H), BiosKey{0, 35}},
        KeyCase{"Alt1", pc::Alt(PcKey::Digit1), BiosKey{0, 0x78}},
        KeyCase{"AltRightBracket", pc::Alt(PcKey::RightBracket), BiosKey{0, 27}},
        KeyCase{"AltSlash", pc::Alt(PcKey::Slash), BiosKey{0, 0x35}},
        KeyCase{"Esc", pc::Press(PcKey::Esc), BiosKey{27, 1}},
        KeyCase{"Tab", pc::Press(PcKey::Tab), BiosKey{9, 0x0F}},
        KeyCase{"ShiftTab", pc::Press(PcKey::Tab, kShift), BiosKey{0, 0x0F}},
        KeyCase{"Enter", pc::Press(PcKey::Enter), BiosKey{13, 0x1C}},
        KeyCase{"AltEnterIsTheHosts", pc::Press(PcKey::Enter, kAlt), std::nullopt},
        KeyCase{"Backspace", pc::Press(PcKey::Backspace), BiosKey{8, 0x0E}},
        KeyCase{"TypedA", pc::Type('a'), BiosKey{'a', 0x1E}},
        KeyCase{"TypedShiftedH", pc::Type('H'), BiosKey{'H', 0x23}},
        KeyCase{"TypedSemicolon", pc::Type(';'), BiosKey{';', 0x27}},
        KeyCase{"TypedHash", pc::Type('#'), BiosKey{'#', 0x04}},
        KeyCase{"TypedEAcuteOnItsKey", KeyEvent{PcKey::Digit2, {}, 130}, BiosKey{130, 0x03}},
        KeyCase{"TypedEAcuteFromATerminal", KeyEvent{PcKey::None, {}, 130}, BiosKey{130, 0}},
        KeyCase{"TerminalCtrlY", KeyEvent{PcKey::None, {}, 25}, BiosKey{25, 0x15}},
        KeyCase{"TerminalBackspace", KeyEvent{PcKey::None, {}, 8}, BiosKey{8, 0x0E}},
        KeyCase{"CtrlCIsBreakNotAKey", pc::Ctrl(PcKey::C), std::nullopt},
        KeyCase{"ModifierAloneTypesNothing", pc::Press(PcKey::A), std::nullopt}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(KeyTableBreak, CtrlBreakAndCtrlCAreTheBreakKey) {
  EXPECT_TRUE(pc::IsBreakKey(pc::Press(PcKey::Break, kCtrl)));
  EXPECT_TRUE(pc::IsBreakKey(pc::Ctrl(PcKey::C)));
  EXPECT_TRUE(pc::IsBreakKey(KeyEvent{PcKey::None, {}, 3}));
  EXPECT_FALSE(pc::IsBreakKey(pc::Type('c')));
}

// ---------------------------------------------------------------- ports and services

class MachinePorts : public MachineTest {
 protected:
  pc::Regs Int(std::uint8_t vector, std::uint16_t ax, std::uint16_t cx = 0, std::uint16_t dx = 0) {
    pc::Regs r;
    r.ax = ax;
    r.cx = cx;
    r.dx = dx;
    M().Int(vector, r);
    return r;
  }
  // Video BIOS: cursor place (1-based, page 0) and shape.
  int CursorColumn() { return Int(0x10, 0x0300).dl() + 1; }
  int CursorRow() { return Int(0x10, 0x0300).dh() + 1; }
  void MoveCursor(int column, int row) {
    Int(0x10, 0x0200, 0, static_cast<std::uint16_t>((row - 1) << 8 | (column - 1)));
  }
  void SetCursorShape(std::uint8_t start, std::uint8_t end) {
    Int(0x10, 0x0100, static_cast<std::uint16_t>(start << 8 | end));
  }
  // Keyboard BIOS: a key waiting (function 1), the next key's character
  // (function 0).
  bool KeyWaiting() { return !Int(0x16, 0x0100).zf; }
  std::uint8_t ReadKey() { return Int(0x16, 0x0000).al(); }
};

TEST_F(MachinePorts, DacIndexAndColourCycle) {
  M().Out(0x3C8, 10);
  for (int v : {1, 2, 3, 4, 5, 70}) M().Out(0x3C9, static_cast<std::uint8_t>(v));  // two entries; values keep 6 bits
  M().Out(0x3C7, 10);
  std::vector<int> read;
  for (int i = 0; i < 6; ++i) read.push_back(M().In(0x3C9));
  EXPECT_EQ(read, (std::vector<int>{1, 2, 3, 4, 5, 70 & 63}));
  M().Out(0x3C8, 12);
  M().Out(0x3C9, 9);
  M().Out(0x3C9, 9);
  EXPECT_NE(M().Adapter().Dac()[12][0], 9) << "an entry lands only with its third component";
  M().Out(0x3C9, 9);
  EXPECT_EQ(M().Adapter().Dac()[12], (std::array<std::uint8_t, 3>{9, 9, 9}));
}

TEST_F(MachinePorts, WordWriteToCrtcIndexSetsIndexAndValue) {
  M().OutW(0x3D4, 0x120C);
  M().OutW(0x3D4, 0x340D);
  EXPECT_EQ(M().Adapter().Crtc().StartAddress(), 0x1234);
}

TEST_F(MachinePorts, ModeSetRestoresTheAdapterDefaults) {
  M().OutW(0x3D4, 0x050C);
  M().OutW(0x3D4, 0x0708);
  M().Out(0x3C8, 0);
  for (int i = 0; i < 3; ++i) M().Out(0x3C9, 63);
  Mem()[0] = 'X';
  pc::Regs r;
  r.ax = 0x0003;
  M().Int(0x10, r);
  const pc::CrtcRegs& c = M().Adapter().Crtc();
  EXPECT_EQ(c.StartAddress(), 0);
  EXPECT_EQ(c.presetRowScan, 0);
  EXPECT_EQ(c.LineCompare(), 0x3FF);
  EXPECT_EQ(M().Adapter().Dac()[0], (std::array<std::uint8_t, 3>{0, 0, 0}));
  EXPECT_EQ(M().Adapter().Dac()[20], (std::array<std::uint8_t, 3>{42, 21, 0})) << "brown";
  EXPECT_EQ(M().Adapter().Dac()[63], (std::array<std::uint8_t, 3>{63, 63, 63}));
  EXPECT_EQ(Mem()[0], ' ');
  EXPECT_EQ(Mem()[32767], 0x07);
  EXPECT_EQ(M().Adapter().CurrentFont(), assets::AdapterFont);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
  EXPECT_EQ(M().PeekByte(0x40, 0x49), 3);
  EXPECT_EQ(M().PeekByte(0x40, 0x4A), 80);
}

TEST_F(MachinePorts, UserFontLoadOfCountGlyphsLeavesTheRest) {
  std::array<std::uint8_t, 4096> font{};
  font.fill(0xAA);
  LoadFontThroughBios(font, 255);
  const auto& loaded = M().Adapter().CurrentFont();
  EXPECT_TRUE(std::equal(loaded.begin(), loaded.begin() + 255 * 16, font.begin()));
  EXPECT_TRUE(std::equal(loaded.begin() + 255 * 16, loaded.end(), assets::AdapterFont.begin() + 255 * 16));
}

TEST_F(MachinePorts, ScrollWindowUpBlanksWithTheAttribute) {
  for (int row = 1; row <= 25; ++row) Mem()[2 * 80 * (row - 1)] = static_cast<std::uint8_t>('A' + row);
  pc::Regs r;
  r.ax = 0x0601;
  r.bx = 0x1E00;
  r.cx = 0x0A00;  // from row 11
  r.dx = 0x184F;
  M().Int(0x10, r);
  EXPECT_EQ(Char(1, 10), 'A' + 10);
  EXPECT_EQ(Char(1, 11), 'A' + 12);
  EXPECT_EQ(Char(1, 25), ' ');
  EXPECT_EQ(Attr(1, 25), 0x1E);
}

TEST_F(MachinePorts, KeyboardBufferHoldsFifteenKeys) {
  for (int i = 0; i < 20; ++i) M().KeyPress(pc::Type('a'));
  int n = 0;
  while (!M().KeyBufferEmpty()) {
    pc::Regs r;
    M().Int(0x16, r);
    ++n;
  }
  EXPECT_EQ(n, 15);
}

// ---------------------------------------------------------------- waiting never spins

TEST_F(MachinePorts, RetracePollSleepsToEachEdge) {
  host.Advance(5000);
  int reads = 0;
  while (M().In(0x3DA) & 8) ++reads;
  while (!(M().In(0x3DA) & 8)) ++reads;
  EXPECT_LE(reads, 3);
  EXPECT_EQ(host.NowUs(), pc::RetraceStartUs(1)) << "returns at the start of the retrace";
}

TEST_F(MachinePorts, KeyTestPollSleepsUntilInput) {
  host.Key(pc::Type('z'), 2'000'000);
  int polls = 0;
  while (!KeyWaiting()) ++polls;
  EXPECT_LE(polls, 3);
  EXPECT_EQ(host.NowUs(), 2'000'000u);
  EXPECT_EQ(ReadKey(), 'z');
}

TEST_F(MachinePorts, WaitingWithNothingScriptedIsReported) {
  EXPECT_THROW(ReadKey(), host::ScriptExhausted);
}

TEST_F(MachinePorts, StoredKeyPairIsReadLikeATypedOne) {
  pc::Regs r;
  r.ax = 0x0500;
  r.cx = 0x1B00;  // scan code 27, no character: no key of this keyboard gives it
  M().Int(0x16, r);
  EXPECT_EQ(r.al(), 0);
  const pc::Regs read = Int(0x16, 0x0000);
  EXPECT_EQ(read.al(), 0);
  EXPECT_EQ(read.ah(), 27);
  for (int i = 0; i < 15; ++i) M().KeyPress(pc::Type('a'));
  r.ax = 0x0500;
  M().Int(0x16, r);
  EXPECT_EQ(r.al(), 1) << "the buffer is full";
}

// The system reads with the old functions; the enhanced keyboard's keys must
// reach it there as through the extended ones, test and read alike.
TEST_F(MachinePorts, EnhancedKeysComeThroughOldAndExtendedReads) {
  const KeyEvent keys[] = {pc::Press(PcKey::F11), pc::Press(PcKey::F12), pc::Ctrl(PcKey::Up), pc::Ctrl(PcKey::Del)};
  const std::uint8_t scans[] = {0x85, 0x86, 0x8D, 0x93};
  for (const std::uint16_t base : {std::uint16_t{0x0000}, std::uint16_t{0x1000}}) {
    for (const KeyEvent& k : keys) M().KeyPress(k);
    for (const std::uint8_t scan : scans) {
      const pc::Regs test = Int(0x16, static_cast<std::uint16_t>(base + 0x0100));
      ASSERT_FALSE(test.zf) << std::hex << base;
      EXPECT_EQ(test.ah(), scan) << std::hex << base;
      const pc::Regs read = Int(0x16, base);
      EXPECT_EQ(read.al(), 0) << std::hex << base;
      EXPECT_EQ(read.ah(), scan) << std::hex << base;
    }
  }
}

// ---------------------------------------------------------------- waits keep their pace on a late host

// A host that wakes from every sleep a little late, as a real one does.
class LateHost : public pc::HostLink {
 public:
  static constexpr std::uint64_t kLateUs = 80;
  std::uint64_t now = 0;
  std::uint64_t NowUs() override { return now; }
  void WaitUntil(std::uint64_t deadline, bool) override {
    if (deadline == pc::kForever) throw std::logic_error("waits for ever");
    if (deadline > now) now = deadline + kLateUs;
  }
  pc::Date LocalDate() override { return {}; }
};

void IntervalWait(pc::Machine& m, std::uint32_t us) {
  pc::Regs r;
  r.ax = 0x8600;
  r.cx = static_cast<std::uint16_t>(us >> 16);
  r.dx = static_cast<std::uint16_t>(us & 0xFFFF);
  m.Int(0x15, r);
}

TEST(IntervalWait, LateWakesDoNotAddUpOverManyWaits) {
  LateHost h;
  pc::Machine m(h);
  for (int i = 0; i < 400; ++i) IntervalWait(m, 2000);
  EXPECT_EQ(h.now, 400 * 2000 + LateHost::kLateUs) << "only the last wake's lateness shows";
}

TEST(IntervalWait, CountsFromNowAfterAnotherSleepOrABusySpell) {
  LateHost h;
  pc::Machine m(h);
  IntervalWait(m, 2000);
  while (!(m.In(0x3DA) & 8)) {
  }
  const std::uint64_t afterRetrace = h.now;
  IntervalWait(m, 1000);
  EXPECT_EQ(h.now, afterRetrace + 1000 + LateHost::kLateUs) << "after a retrace wait";
  h.now += 6000;  // the program was busy
  const std::uint64_t afterWork = h.now;
  IntervalWait(m, 1000);
  EXPECT_EQ(h.now, afterWork + 1000 + LateHost::kLateUs) << "after a busy spell";
  IntervalWait(m, 1000);
  EXPECT_EQ(h.now, afterWork + 2000 + LateHost::kLateUs) << "and on from there";
}

// ---------------------------------------------------------------- the frame

class Frames : public MachinePorts {
 protected:
  void SetUp() override {
    // A test font: every glyph its own pattern, so rows can be told apart.
    for (int g = 0; g < 256; ++g)
      for (int k = 0; k < 16; ++k) font_[static_cast<std::size_t>(16 * g + k)] = static_cast<std::uint8_t>(g);
    M().Adapter().LoadGlyphs(font_.data(), 0, 256);
    SetCursorShape(0x20, 0);  // bit 5 of the start line: no cursor
  }
  // The glyph shown at cell column 1 of scan line y, read back from the pixels
  // (white on black: ink where the glyph byte has a bit).
  int GlyphAt(const pc::FrameBuffer& f, int y, int col = 1) {
    int v = 0;
    for (int x = 0; x < 8; ++x) v = v << 1 | (At(f, (col - 1) * 9 + x, y) != 0 ? 1 : 0);
    return v;
  }
  void FillRows() {  // row r (0-based, whole memory) holds character r, white on black
    for (int cell = 0; cell < 16384; ++cell) {
      Mem()[2 * cell] = static_cast<std::uint8_t>(cell / 80);
      Mem()[2 * cell + 1] = 0x0F;
    }
  }
  std::array<std::uint8_t, 4096> font_{};
};

TEST_F(Frames, StartAddressPresetRowScanAndLineCompare) {
  FillRows();
  struct Case {
    const char* what;
    std::uint16_t start;
    std::uint8_t preset;
    std::uint16_t compare;
    int y;
    int glyph;
  };
  const Case cases[] = {
      {"plain", 0, 0, 0x3FF, 17, 1},
      {"start address 2000 shows row 25", 2000, 0, 0x3FF, 0, 25},
      {"start address 4000 shows row 50", 4000, 0, 0x3FF, 399, 74},
      {"preset row scan moves rows up", 0, 15, 0x3FF, 0, 0},
      {"preset row scan 15 line 1 is row 1", 0, 15, 0x3FF, 1, 1},
      {"split: top area above", 4000, 0, 100, 100, 56},
      {"split: bottom from cell 0", 4000, 0, 100, 101, 0},
      {"split: bottom ignores preset", 4000, 7, 100, 101 + 16, 1},
      {"compare 0: only line 0 from start", 2000, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    M().OutW(0x3D4, static_cast<std::uint16_t>((c.start >> 8) << 8 | 0x0C));
    M().OutW(0x3D4, static_cast<std::uint16_t>((c.start & 0xFF) << 8 | 0x0D));
    M().OutW(0x3D4, static_cast<std::uint16_t>(c.preset << 8 | 0x08));
    auto& crtc = M().Adapter().Crtc();
    crtc.lineCompare = static_cast<std::uint8_t>(c.compare & 0xFF);
    crtc.overflow = static_cast<std::uint8_t>((crtc.overflow & ~0x10) | ((c.compare >> 8) & 1) << 4);
    crtc.maxScanLine = static_cast<std::uint8_t>((crtc.maxScanLine & ~0x40) | ((c.compare >> 9) & 1) << 6);
    EXPECT_EQ(GlyphAt(Frame(), c.y), c.glyph) << c.what;
  }
}

TEST_F(Frames, BlankedScreenIsBlack) {
  FillRows();
  M().Out(0x3C4, 1);
  M().Out(0x3C5, static_cast<std::uint8_t>(M().In(0x3C5) | 0x20));
  const auto f = Frame();
  EXPECT_TRUE(std::all_of(f.begin(), f.end(), [](pc::Pixel p) { return p == 0; }));
}

TEST_F(Frames, NinthColumnRepeatsOnlyForLineCharacters) {
  for (int c : {0xBF, 0xC0, 0xC4, 0xDF, 0xE0}) {
    Mem()[0] = static_cast<std::uint8_t>(c);  // glyph byte c: bit 0 is the eighth column
    Mem()[1] = 0x0F;
    const bool eighth = (c & 1) != 0;
    const bool repeats = c >= 0xC0 && c <= 0xDF;
    EXPECT_EQ(At(Frame(), 8, 0) != 0, repeats && eighth) << std::hex << c;
  }
}

TEST_F(Frames, BlinkingCellsShowTheirBackgroundHalfTheTime) {
  Mem()[0] = 0xFF;  // glyph byte FF: all ink
  Mem()[1] = 0x8F;
  EXPECT_NE(At(Frame(), 0, 0), 0u);
  pc::FrameBuffer off;
  pc::RenderFrame(M().CurrentDisplay(16), off);
  EXPECT_EQ(At(off, 0, 0), 0u);
}

TEST_F(Frames, CursorShapeIsStretchedOverTheCell) {
  MoveCursor(3, 2);
  SetCursorShape(6, 7);
  pc::FrameBuffer on;
  pc::RenderFrame(M().CurrentDisplay(0), on);
  const int x = 2 * 9 + 4;
  EXPECT_EQ(At(on, x, 16 + 12), 0u);
  EXPECT_NE(At(on, x, 16 + 13), 0u);
  EXPECT_NE(At(on, x, 16 + 14), 0u);
  SetCursorShape(3, 7);
  pc::RenderFrame(M().CurrentDisplay(0), on);
  EXPECT_NE(At(on, x, 16 + 8), 0u) << "lower half";
  pc::FrameBuffer blinkOff;
  pc::RenderFrame(M().CurrentDisplay(8), blinkOff);
  EXPECT_EQ(At(blinkOff, x, 16 + 13), 0u) << "the cursor blinks";
}

TEST_F(Frames, LatchReportsChangesOnlyWhenTheScreenChanged) {
  M().LatchFrame(0);
  EXPECT_FALSE(M().LatchFrame(1));
  EXPECT_EQ(M().NextFrameThatMayChange(2), pc::kForever) << "nothing on screen blinks";
  Mem()[10] = 'x';
  EXPECT_EQ(M().NextFrameThatMayChange(2), 2u);
  EXPECT_TRUE(M().LatchFrame(2));
  Mem()[11] = 0x8F;
  M().LatchFrame(3);
  EXPECT_EQ(M().NextFrameThatMayChange(4), 8u) << "a blinking cell changes at the next blink phase";
}

}  // namespace
