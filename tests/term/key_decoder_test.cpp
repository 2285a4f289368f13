#include "host/term/key_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "pc/host_link.h"
#include "pc/keys.h"

namespace {

using host::term::Decoded;
using host::term::DecodeAll;
using host::term::KeyDecoder;
using pc::BiosKey;

// What the BIOS queues for each key decoded; a break shows as {0xFF, 0xFF},
// a key the PC keyboard gives nothing for as {0xFE, 0xFE}.
std::vector<BiosKey> Pairs(const std::vector<Decoded>& ds) {
  std::vector<BiosKey> out;
  for (const Decoded& d : ds) {
    if (d.kind != Decoded::Kind::Key) continue;
    if (pc::IsBreakKey(d.key)) {
      out.push_back({0xFF, 0xFF});
    } else if (const auto k = pc::TranslateKey(d.key)) {
      out.push_back(*k);
    } else {
      out.push_back({0xFE, 0xFE});
    }
  }
  return out;
}

std::string Show(const std::vector<BiosKey>& v) {
  std::string s;
  for (const auto& k : v) s += "{" + std::to_string(k.ch) + "," + std::to_string(k.scan) + "}";
  return s;
}

std::string Printable(const std::string& bytes) {
  std::string s;
  for (unsigned char c : bytes) {
    if (c == 0x1B) s += "ESC";
    else if (c < 0x20 || c >= 0x7F) s += "\\x" + std::to_string(c);
    else s += static_cast<char>(c);
  }
  return s;
}

struct Case {
  std::string bytes;
  std::vector<BiosKey> pairs;
};

const std::vector<Case>& Sequences() {
  static const std::vector<Case> cases = {
      // xterm cursor block and its modifiers
      {"\x1b[A", {{0, 72}}},
      {"\x1bOA", {{0, 72}}},
      {"\x1b[B", {{0, 80}}},
      {"\x1b[C", {{0, 77}}},
      {"\x1b[D", {{0, 75}}},
      {"\x1b[1;5D", {{0, 115}}},
      {"\x1b[1;5C", {{0, 116}}},
      {"\x1b[5~", {{0, 73}}},
      {"\x1b[6~", {{0, 81}}},
      {"\x1b[2~", {{0, 82}}},
      {"\x1b[3~", {{0, 83}}},
      {"\x1b[H", {{0, 71}}},
      {"\x1b[F", {{0, 79}}},
      {"\x1bOH", {{0, 71}}},
      {"\x1bOF", {{0, 79}}},
      {"\x1b[1~", {{0, 71}}},
      {"\x1b[4~", {{0, 79}}},
      {"\x1b[7~", {{0, 71}}},
      {"\x1b[8~", {{0, 79}}},
      {"\x1b[5;5~", {{0, 132}}},
      // function keys: SS3 P-S, CSI 15~-21~, rxvt 11~-14~, the Linux console
      {"\x1bOP", {{0, 59}}},
      {"\x1bOQ", {{0, 60}}},
      {"\x1bOR", {{0, 61}}},
      {"\x1bOS", {{0, 62}}},
      {"\x1b[15~", {{0, 63}}},
      {"\x1b[17~", {{0, 64}}},
      {"\x1b[18~", {{0, 65}}},
      {"\x1b[19~", {{0, 66}}},
      {"\x1b[20~", {{0, 67}}},
      {"\x1b[21~", {{0, 68}}},
      {"\x1b[11~", {{0, 59}}},
      {"\x1b[12~", {{0, 60}}},
      {"\x1b[13~", {{0, 61}}},
      {"\x1b[14~", {{0, 62}}},
      {"\x1b[[A", {{0, 59}}},
      {"\x1b[[C", {{0, 61}}},
      {"\x1b[[E", {{0, 63}}},
      {"\x1b[1;2P", {{0, 84}}},   // Shift-F1
      {"\x1b[15;5~", {{0, 98}}},  // Ctrl-F5
      {"\x1bO5P", {{0, 94}}},     // old xterm Ctrl-F1
      // the enhanced keyboard's keys: F11, F12 (xterm, rxvt and the Linux
      // console alike) and the cursor block with Ctrl or Alt
      {"\x1b[23~", {{0, 0x85}}},
      {"\x1b[24~", {{0, 0x86}}},
      {"\x1b[23;2~", {{0, 0x87}}},  // Shift-F11
      {"\x1b[24;5~", {{0, 0x8A}}},  // Ctrl-F12
      {"\x1b[23;3~", {{0, 0x8B}}},  // Alt-F11
      {"\x1b[24$", {{0, 0x88}}},    // rxvt Shift-F12
      {"\x1b[23^", {{0, 0x89}}},    // rxvt Ctrl-F11
      {"\x1b[1;5A", {{0, 0x8D}}},   // Ctrl-Up
      {"\x1b[1;5B", {{0, 0x91}}},   // Ctrl-Down
      {"\x1b[2;5~", {{0, 0x92}}},   // Ctrl-Ins
      {"\x1b[3;5~", {{0, 0x93}}},   // Ctrl-Del
      {"\x1bOa", {{0, 0x8D}}},      // rxvt Ctrl-Up
      {"\x1b[2^", {{0, 0x92}}},     // rxvt Ctrl-Ins
      {"\x1b[3^", {{0, 0x93}}},     // rxvt Ctrl-Del
      {"\x1b[1;3A", {{0, 0x98}}},   // Alt-Up
      {"\x1b[1;5H", {{0, 119}}},    // Ctrl-Home
      // rxvt modifier forms
      {"\x1bOd", {{0, 115}}},
      {"\x1bOc", {{0, 116}}},
      {"\x1b[d", {{0, 75}}},
      {"\x1b[5^", {{0, 132}}},
      {"\x1b[2$", {{0, 82}}},
      {"\x1b[2$x\x1b[3$~", {{0, 82}, {'x', 0x2D}, {0, 83}, {'~', 0x29}}},  // typed right after, in one read
      {"\x1b[Z", {{0, 15}}},
      // Alt as an Esc prefix
      {"\x1bh", {{0, 35}}},
      {"\x1bH", {{0, 35}}},
      {"\x1b" "1", {{0, 0x78}}},
      {"\x1b]", {{0, 27}}},        // Alt-] alone: not the start of a string
      {"\x1b[93;3u", {{0, 27}}},   // Alt-] by the kitty protocol
      // bytes
      {"\x7f", {{8, 14}}},
      {"\x08", {{8, 14}}},
      {"\r", {{13, 28}}},
      {"\t", {{9, 15}}},
      {"\x19", {{25, 0x15}}},
      {"\x03", {{0xFF, 0xFF}}},
      {"aZ ;", {{'a', 0x1E}, {'Z', 0x2C}, {' ', 0x39}, {';', 0x27}}},
      // typed UTF-8: what code page 437 has comes as its byte, the rest goes
      {"\xc3\xa9", {{130, 0}}},
      {"\xe2\x96\x88", {{219, 0}}},
      {"\xe2\x82\xac", {}},
      {"\xe6\x97\xa5x", {{'x', 0x2D}}},
      {"\xa9x", {{'x', 0x2D}}},
      // kitty keyboard protocol
      {"\x1b[27u", {{27, 1}}},
      {"\x1b[104;3u", {{0, 35}}},
      {"\x1b[99;5u", {{0xFF, 0xFF}}},
      {"\x1b[121;5u", {{25, 0x15}}},
      {"\x1b[13u", {{13, 28}}},
      {"\x1b[97;1:3u", {}},  // a release
      {"\x1b[27;5;121~", {{25, 0x15}}},  // xterm modifyOtherKeys
      // unknown sequences vanish whole, and what follows is typed
      {"\x1b[99~x", {{'x', 0x2D}}},
      {"\x1b[1;5Xx", {{'x', 0x2D}}},
      {"\x1bOZx", {{'x', 0x2D}}},
      {"\x1b[200~x\x1b[201~", {{'x', 0x2D}}},
      {"\x1b[>1;2c\x1b[?62;22c", {}},
      {"\x1b[?2026;2$y\x1b]4;1;rgb:0000/0000/cdcd\x1b\\", {}},
      {"\x1b]10;rgb:ffff/ffff/ffff\x07x", {{'x', 0x2D}}},
      {"\x1bP>|XTerm(379)\x1b\\x", {{'x', 0x2D}}},
      // sequences that run on past any length are dropped up to their end
      {"\x1b]4;1;" + std::string(600, 'a') + "\x07x", {{'x', 0x2D}}},
      {"\x1bP" + std::string(600, 'a') + "\x1b\\x", {{'x', 0x2D}}},
      {"\x1b[" + std::string(600, '1') + "Ax", {{'x', 0x2D}}},
      {"\x1b[1" + std::string(600, ' ') + "\rx", {{13, 28}, {'x', 0x2D}}},  // broken off by a byte of its own
      {"\x1bO" + std::string(600, '5') + "Px", {{'x', 0x2D}}},
      // urxvt ends an answer with a lone Esc
      {"\x1b]4;1;rgb:cdcd/0000/0000\x1bx", {{'x', 0x2D}}},
      {"\x1b]4;1;rgb:cd/00/00\x1b\x1b]4;2;rgb:00/cd/00\x1b\x1b[?1;2cy", {{'y', 0x15}}},
      // st outside keypad transmit mode, and its keypad inside it
      {"\x1b[4h", {{0, 82}}},
      {"\x1b[P", {{0, 59}}},  // kitty's F1 under its protocol
      {"\x1b[3~\x1b[2~", {{0, 83}, {0, 82}}},
      {"\x1bOp\x1bOy\x1bOk\x1bOm\x1bOM", {{'0', 0x0B}, {'9', 0x0A}, {'+', 0x0D}, {'-', 0x0C}, {13, 28}}},
  };
  return cases;
}

TEST(KeyDecoder, SequencesGiveTheirBiosPairs) {
  for (const Case& c : Sequences())
    EXPECT_EQ(Show(Pairs(DecodeAll(c.bytes))), Show(c.pairs)) << Printable(c.bytes);
}

TEST(KeyDecoder, ReadsSplitAnywhereDecodeAlike) {
  for (const Case& c : Sequences()) {
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      KeyDecoder d;
      d.Feed(c.bytes.substr(0, cut), 1000);
      d.Tick(2000);  // well inside the timeout
      d.Feed(c.bytes.substr(cut), 3000);
      d.Tick(1'000'000);
      EXPECT_EQ(Show(Pairs(d.Take())), Show(c.pairs)) << Printable(c.bytes) << " cut at " << cut;
    }
    KeyDecoder d;
    for (std::size_t i = 0; i < c.bytes.size(); ++i) d.Feed(c.bytes.substr(i, 1), 100 * i);
    d.Tick(1'000'000);
    EXPECT_EQ(Show(Pairs(d.Take())), Show(c.pairs)) << Printable(c.bytes) << " byte by byte";
  }
}

TEST(KeyDecoder, LoneEscWaitsForItsTimeout) {
  KeyDecoder d;
  d.Feed("\x1b", 10'000);
  EXPECT_TRUE(d.Take().empty());
  EXPECT_EQ(d.Deadline(), 10'000 + KeyDecoder::kEscTimeoutUs);
  d.Tick(10'000 + KeyDecoder::kEscTimeoutUs - 1);
  EXPECT_TRUE(d.Take().empty());
  d.Tick(10'000 + KeyDecoder::kEscTimeoutUs);
  EXPECT_EQ(Show(Pairs(d.Take())), Show({{27, 1}}));
  EXPECT_EQ(d.Deadline(), pc::kForever);
  // A letter after the timeout is a letter, not Alt with it.
  d.Feed("h", 100'000);
  EXPECT_EQ(Show(Pairs(d.Take())), Show({{'h', 0x23}}));
  // Two Escs together are two Escs.
  EXPECT_EQ(Show(Pairs(DecodeAll("\x1b\x1b"))), Show({{27, 1}, {27, 1}}));
}

TEST(KeyDecoder, ControlLettersAndAltKeepTheirModifiers) {
  struct {
    const char* bytes;
    pc::PcKey key;
    bool ctrl, alt;
  } cases[] = {
      {"\x1a", pc::PcKey::Z, true, false},         // Ctrl-Z, which suspends
      {"\x03", pc::PcKey::C, true, false},         // Ctrl-C, the break key
      {"\x1b\x1b[A", pc::PcKey::Up, false, true},  // rxvt Alt-Up
      {"\x1b[1;3D", pc::PcKey::Left, false, true},
      {"\x1b[1;9D", pc::PcKey::Left, false, true},  // xterm meta
  };
  for (const auto& c : cases) {
    const auto ds = DecodeAll(c.bytes);
    ASSERT_EQ(ds.size(), 1u) << Printable(c.bytes);
    EXPECT_EQ(ds[0].key.key, c.key) << Printable(c.bytes);
    EXPECT_EQ(ds[0].key.mods.ctrl, c.ctrl) << Printable(c.bytes);
    EXPECT_EQ(ds[0].key.mods.alt, c.alt) << Printable(c.bytes);
  }
  EXPECT_TRUE(pc::IsBreakKey(DecodeAll("\x03")[0].key));
}

TEST(KeyDecoder, PicksOutTheTerminalsAnswers) {
  const auto ds = DecodeAll(
      "\x1b[?2026;2$y\x1b[?1u\x1b]4;3;rgb:cdcd/0000/0000\x1b\\\x1b]4;12;rgb:5c/5c/ff\x07\x1b[?64;1;22c"
      "\x1b]10;rgb:0000/0000/0000\x1b\\\x1b]11;rgb:ffff/ffff/ffff\x07");
  ASSERT_EQ(ds.size(), 7u);
  EXPECT_EQ(ds[0].kind, Decoded::Kind::SyncMode);
  EXPECT_EQ(ds[0].value, 2);
  EXPECT_EQ(ds[1].kind, Decoded::Kind::KittyFlags);
  EXPECT_EQ(ds[1].value, 1);
  EXPECT_EQ(ds[2].kind, Decoded::Kind::PaletteEntry);
  EXPECT_EQ(ds[2].value, 3);
  EXPECT_EQ(ds[2].text, "rgb:cdcd/0000/0000");
  EXPECT_EQ(ds[3].value, 12);
  EXPECT_EQ(ds[3].text, "rgb:5c/5c/ff");
  EXPECT_EQ(ds[4].kind, Decoded::Kind::DeviceAttrs);
  EXPECT_EQ(ds[5].kind, Decoded::Kind::DefaultColour);
  EXPECT_EQ(ds[5].value, 10);
  EXPECT_EQ(ds[5].text, "rgb:0000/0000/0000");
  EXPECT_EQ(ds[6].kind, Decoded::Kind::DefaultColour);
  EXPECT_EQ(ds[6].value, 11);
  EXPECT_EQ(ds[6].text, "rgb:ffff/ffff/ffff");
}

TEST(KeyDecoder, TheStatusReportIsAnAnswerAndNoKey) {
  // "CSI 0 n" says the terminal is fine; other reports and a bare final
  // are dropped, and a key around them still comes through.
  const struct {
    const char* bytes;
    int reports;
  } cases[] = {{"\x1b[0nx", 1}, {"x\x1b[0n\x1b[0n", 2}, {"\x1b[3nx", 0}, {"\x1b[nx", 0}, {"\x1b[?0nx", 0}};
  for (const auto& c : cases) {
    int reports = 0, keys = 0;
    for (const Decoded& d : DecodeAll(c.bytes)) {
      reports += d.kind == Decoded::Kind::StatusReport;
      keys += d.kind == Decoded::Kind::Key && d.key.key == pc::PcKey::X;
    }
    EXPECT_EQ(reports, c.reports) << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(keys, 1) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(KeyDecoder, ARunawaySequenceHoldsLittleAndEndsAtThePause) {
  for (const std::string start : {"\x1bO", "\x1b[", "\x1b]"}) {
    KeyDecoder d;
    d.Feed(start, 0);
    std::size_t most = 0;
    for (int i = 0; i < 5000; ++i) {
      d.Feed("5", 10 * static_cast<std::uint64_t>(i));
      most = std::max(most, d.Pending());
    }
    EXPECT_LE(most, KeyDecoder::kMaxSequence + 1) << Printable(start);
    ASSERT_NE(d.Deadline(), pc::kForever) << Printable(start);
    d.Tick(d.Deadline());
    EXPECT_EQ(d.Deadline(), pc::kForever) << Printable(start);
    d.Feed("x", 1'000'000);
    EXPECT_EQ(Show(Pairs(d.Take())), Show({{'x', 0x2D}})) << Printable(start) << ": nothing of it is typed";
  }
}

TEST(KeyDecoder, APaletteIndexTooLargeIsNoEntry) {
  // 2^32 + 3 and 2^31: numbers that wrap round to a small or negative int
  // must not pass for an entry of the table.
  for (const char* index : {"4294967299", "2147483648", "256", "99999999999999999999"}) {
    const auto ds = DecodeAll(std::string("\x1b]4;") + index + ";rgb:00/00/00\x1b\\\x1b[?62c");
    ASSERT_EQ(ds.size(), 1u) << index;
    EXPECT_EQ(ds[0].kind, Decoded::Kind::DeviceAttrs) << index;
  }
}

TEST(KeyDecoder, AnswerEndingsOfRealTerminals) {
  // ST (xterm), BEL, and urxvt's lone Esc, also with nothing after it.
  for (const char* ending : {"\x1b\\", "\x07", "\x1b"}) {
    const auto ds = DecodeAll(std::string("\x1b]4;9;rgb:5c5c/5c5c/ffff") + ending + "\x1b[?1036;2$y\x1bP>|Konsole 22.12.3" +
                              ending + "\x1b[?62c");
    ASSERT_EQ(ds.size(), 4u) << Printable(ending);
    EXPECT_EQ(ds[0].kind, Decoded::Kind::PaletteEntry);
    EXPECT_EQ(ds[0].value, 9);
    EXPECT_EQ(ds[0].text, "rgb:5c5c/5c5c/ffff");
    EXPECT_EQ(ds[1].kind, Decoded::Kind::ModeState);
    EXPECT_EQ(ds[1].value, 1036);
    EXPECT_EQ(ds[1].state, 2);
    EXPECT_EQ(ds[2].kind, Decoded::Kind::TermName);
    EXPECT_EQ(ds[2].text, "Konsole 22.12.3");
    EXPECT_EQ(ds[3].kind, Decoded::Kind::DeviceAttrs);
    const auto last = DecodeAll(std::string("\x1b]4;9;rgb:5c/5c/ff") + ending);
    ASSERT_EQ(last.size(), 1u) << Printable(ending);
    EXPECT_EQ(last[0].text, "rgb:5c/5c/ff");
  }
}

TEST(KeyDecoder, ColoursAsTerminalsWriteThem) {
  struct {
    const char* text;
    std::optional<std::uint32_t> rgb;
  } cases[] = {
      {"rgb:cdcd/0000/0000", 0xCD0000},
      {"rgb:5c/5c/ff", 0x5C5CFF},
      {"rgb:f/8/0", 0xFF8800},
      {"rgb:123/456/789", 0x124578},
      {"#123456", 0x123456},
      {"#fff", 0xFFFFFF},
      {"rgb:12/34", std::nullopt},
      {"rgb:12/34/56/78", std::nullopt},
      {"rgb:1g/00/00", std::nullopt},
      {"red", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(host::term::ParseColourText(c.text), c.rgb) << c.text;
}

TEST(KeyDecoder, TypedBytesOfASingleByteLocale) {
  KeyDecoder::SingleByteTable latin1{};
  latin1[0xE9 - 0x80] = 130;  // é
  KeyDecoder d;
  d.SetSingleByte(&latin1);
  d.Feed("\xe9x\x1b\xe9\xa4", 0);
  d.Tick(1'000'000);
  const auto ds = d.Take();
  ASSERT_EQ(ds.size(), 3u) << "the byte without a character is dropped";
  EXPECT_EQ(ds[0].key.ch, 130);
  EXPECT_EQ(ds[1].key.ch, 'x');
  EXPECT_EQ(ds[2].key.ch, 130);
  EXPECT_TRUE(ds[2].key.mods.alt);
  // UTF-8 stays the default: the form's typed letters are code page 437's.
  EXPECT_EQ(Show(Pairs(DecodeAll("\xc3\xa8"))), Show({{138, 0}}));
}

TEST(KeyDecoder, KittyKeyReportsCarryTheLocks) {
  struct {
    const char* bytes;
    bool caps, num;
  } cases[] = {
      {"\x1b[1;65A", true, false},
      {"\x1b[1;129A", false, true},
      {"\x1b[1;197D", true, true},  // with Ctrl held as well
      {"\x1b[A", false, false},
      {"\x1b[97;69u", true, false},
  };
  for (const auto& c : cases) {
    KeyDecoder d;
    d.SetKittyMode(true);
    d.Feed(c.bytes, 0);
    const auto ds = d.Take();
    ASSERT_EQ(ds.size(), 2u) << Printable(c.bytes);
    EXPECT_EQ(ds[0].kind, Decoded::Kind::Locks);
    EXPECT_EQ(ds[0].caps, c.caps) << Printable(c.bytes);
    EXPECT_EQ(ds[0].num, c.num) << Printable(c.bytes);
    EXPECT_EQ(ds[1].kind, Decoded::Kind::Key);
  }
  // Without the protocol no lock state is claimed.
  for (const auto& d : DecodeAll("\x1b[1;65A")) EXPECT_NE(d.kind, Decoded::Kind::Locks);
}

// Typed UTF-8 of the accented letters and signs of bytes 128-175 arrives
// as those bytes, with and without the kitty protocol.
TEST(KeyDecoder, CodePage437LettersAndSignsArriveAsTheirBytes) {
  for (int b = 128; b <= 175; ++b) {
    const std::string utf8 = pc::ToUtf8(std::string(1, static_cast<char>(b)));
    for (const bool kitty : {false, true}) {
      KeyDecoder d;
      d.SetKittyMode(kitty);
      d.Feed(utf8, 0);
      d.Tick(KeyDecoder::kEscTimeoutUs + 1);
      EXPECT_EQ(Pairs(d.Take()), (std::vector<BiosKey>{{static_cast<std::uint8_t>(b), 0}})) << utf8;
    }
  }
}

}  // namespace
