#include <gtest/gtest.h>

#include "console/console.h"
#include "pc/cp437.h"
#include "support/system_fixture.h"

namespace {

using namespace console;
using testing_support::SystemTest;
using pc::operator""_cp;

class Console : public SystemTest {
 protected:
  Console() {
    TextAttr = 0x07;
    ClearScreen();
  }
};

// ---------------------------------------------------------------- colour codes

struct PipedCase {
  const char* text;
  std::uint8_t attrBefore;
  const char* written;  // what lands in row 1 from column 1
  std::uint8_t attrAfter;
};

class WritePipedRule : public Console, public ::testing::WithParamInterface<PipedCase> {};

TEST_P(WritePipedRule, WritesTextAndCarriesOutCodes) {
  const PipedCase& c = GetParam();
  TextAttr = c.attrBefore;
  WritePiped(c.text);
  const std::string written = c.written;
  EXPECT_EQ(Row(1, 1, static_cast<int>(written.size()) + 1), written + " ") << "text " << c.text;
  EXPECT_EQ(CursorColumn(), static_cast<int>(written.size()) + 1);
  EXPECT_EQ(TextAttr, c.attrAfter) << "text " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, WritePipedRule,
    ::testing::Values(PipedCase{"|07", 0x1F, "", 0x17},             // a code writes nothing
                      PipedCase{"|15", 0x87, "", 0x0F},             // a foreground clears blink
                      PipedCase{"|1x", 0x07, "|1x", 0x07},          // not a number: all three written
                      PipedCase{"| 5", 0x07, "", 0x05},             // blanks before the number
                      PipedCase{"|5 ", 0x07, "|5 ", 0x07},          // nothing may follow the number
                      PipedCase{"||15", 0x07, "|", 0x0F},           // first bar written, second a code
                      PipedCase{"ab|", 0x07, "ab|", 0x07},          // a bar at the end is written
                      PipedCase{"ab|3", 0x07, "ab", 0x03},          // one digit at the end is a code
                      PipedCase{"|16", 0x1E, "", 0x0E},             // background black, foreground kept
                      PipedCase{"|24", 0x1E, "", 0x0E},             // 24 is black again (mod 8)
                      PipedCase{"|23", 0x8E, "", 0xFE},             // background keeps blink
                      PipedCase{"|+4", 0x07, "", 0x04},             // a sign is allowed
                      PipedCase{"|-1", 0x07, "", 0x77},             // -1 is 255: background 7
                      PipedCase{"|+", 0x07, "|+", 0x07},            // a lone sign is no number
                      PipedCase{"|$F", 0x07, "", 0x0F},             // '$' and hex
                      PipedCase{"|$", 0x07, "|$", 0x07},            // '$' alone is no number
                      PipedCase{"x|08y|07z", 0x07, "xyz", 0x07},    // a code swallows three characters
                      PipedCase{"", 0x07, "", 0x07}));

TEST_F(Console, PipedTextTakesColoursCellByCell) {
  WritePiped("|08■|15A"_cp);
  EXPECT_EQ(Char(1, 1), 0xFE);
  EXPECT_EQ(Attr(1, 1), 0x08);
  EXPECT_EQ(Attr(2, 1), 0x0F);
}

TEST_F(Console, ForegroundAndBackgroundRules) {
  TextAttr = 0x1F;
  SetForeground(20);  // 16 and above: mod 16 with blink
  EXPECT_EQ(TextAttr, 0x94);
  SetBackground(13);  // mod 8, foreground and blink kept
  EXPECT_EQ(TextAttr, 0xD4);
}

// ---------------------------------------------------------------- writing at the cursor

TEST_F(Console, EightyCharactersWrapToTheNextRow) {
  WriteText(std::string(80, 'x'));
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 2);
}

TEST_F(Console, WritingPastRow25ScrollsThePage) {
  MoveCursor(1, 1);
  WriteText("top");
  MoveCursor(1, 2);
  WriteText("second");
  TextAttr = 0x1E;
  MoveCursor(80, 25);
  WriteText('!');
  EXPECT_EQ(Row(1, 1, 6), "second");
  EXPECT_EQ(Char(80, 24), '!');
  EXPECT_EQ(Char(1, 25), ' ');
  EXPECT_EQ(Attr(1, 25), 0x1E) << "the new row takes TextAttr";
  EXPECT_EQ(CursorRow(), 25);
  EXPECT_EQ(CursorColumn(), 1);
}

TEST_F(Console, ControlCharactersMoveTheCursor) {
  MoveCursor(5, 25);
  WriteText("\x08\x08");
  EXPECT_EQ(CursorColumn(), 3);
  MoveCursor(1, 3);
  WriteText("\x08" "\x01\x1F");  // backspace stops at column 1; other controls are glyphs
  EXPECT_EQ(Char(1, 3), 0x01);
  EXPECT_EQ(Char(2, 3), 0x1F);
  WriteText("\x07");
  EXPECT_EQ(host.Bells(), 1);
  EXPECT_EQ(CursorColumn(), 3);
  MoveCursor(7, 25);
  LineEnd();
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 25) << "a line end on row 25 scrolls";
}

TEST_F(Console, MoveCursorIgnoresPositionsOffThePage) {
  MoveCursor(10, 10);
  for (auto [c, r] : {std::pair{0, 5}, {81, 1}, {1, 0}, {1, 26}}) MoveCursor(c, r);
  EXPECT_EQ(CursorColumn(), 10);
  EXPECT_EQ(CursorRow(), 10);
}

TEST_F(Console, DeleteLineMovesRowsUpFromTheCursor) {
  for (int r = 1; r <= 25; ++r) PokeText(1, r, std::string(1, static_cast<char>('A' + r)), 7);
  TextAttr = 0x30;
  MoveCursor(4, 10);
  DeleteLine();
  EXPECT_EQ(Char(1, 9), 'A' + 9);
  EXPECT_EQ(Char(1, 10), 'A' + 11);
  EXPECT_EQ(Char(1, 25), ' ');
  EXPECT_EQ(Attr(1, 25), 0x30);
  EXPECT_EQ(CursorRow(), 10);
  MoveCursor(1, 25);
  PokeText(1, 25, "z", 7);
  DeleteLine();
  EXPECT_EQ(Char(1, 25), ' ') << "on row 25 only that row is blanked";
  EXPECT_EQ(Char(1, 24), 'A' + 25);
}

TEST_F(Console, ClearScreenBlanksInTextAttrAndHomesTheCursor) {
  WriteText("junk");
  TextAttr = 0x4E;
  ClearScreen();
  EXPECT_EQ(Char(1, 1), ' ');
  EXPECT_EQ(Attr(80, 25), 0x4E);
  EXPECT_EQ(CursorColumn(), 1);
  EXPECT_EQ(CursorRow(), 1);
}

// ---------------------------------------------------------------- the cell writer

TEST_F(Console, PokeTextRunsOnIntoTheNextRow) {
  MoveCursor(3, 3);
  TextAttr = 0x1F;
  PokeText(75, 1, "0123456789", 7);
  EXPECT_EQ(Row(1, 75, 80), "012345");
  EXPECT_EQ(Row(2, 1, 4), "6789");
  EXPECT_EQ(Attr(4, 2), 7);
  EXPECT_EQ(CursorColumn(), 3) << "cursor untouched";
  EXPECT_EQ(TextAttr, 0x1F) << "TextAttr untouched";
}

TEST_F(Console, PokeTextWithTwoColoursDoesNotMask) {
  PokeText(1, 1, "a", 2, 1);
  PokeText(2, 1, "b", 7, 8);   // background 8 sets blink
  PokeText(3, 1, "c", 17, 0);  // foreground 17 carries into the background
  EXPECT_EQ(Attr(1, 1), 18);
  EXPECT_EQ(Attr(2, 1), 0x87);
  EXPECT_EQ(Attr(3, 1), 0x11);
}

TEST_F(Console, PokeTextStopsAtTheEndOfTextMemory) {
  PokeText(60, 205, "ABCDEFGHIJ", 7);  // cell 16379: five cells before the end
  EXPECT_EQ(Mem()[2 * 16379], 'A');
  EXPECT_EQ(Mem()[32766], 'E');
}

// ---------------------------------------------------------------- keys

TEST_F(Console, ExtendedKeysGiveZeroThenTheirScanCode) {
  host.Keys({pc::Press(pc::PcKey::F1), pc::Type('x')});
  EXPECT_EQ(GetKey(), 0);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(GetKey(), 59);
  EXPECT_EQ(GetKey(), 'x');
}

TEST_F(Console, PendingScanCodeCountsAsWaiting) {
  host.Key(pc::Press(pc::PcKey::Down));
  EXPECT_EQ(GetKey(), 0);
  host.Advance(1000);
  EXPECT_TRUE(M().KeyBufferEmpty());
  EXPECT_TRUE(KeyWaiting()) << "the scan code is pending";
}

TEST_F(Console, FlushKeysDiscardsBothBytesOfExtendedKeys) {
  host.Keys({pc::Press(pc::PcKey::F5), pc::Press(pc::PcKey::Up), pc::Type('q'), pc::Press(pc::PcKey::PgDn)});
  host.Advance(1000);
  FlushKeys();
  EXPECT_TRUE(M().KeyBufferEmpty());
  host.Key(pc::Type('k'));
  EXPECT_EQ(GetKey(), 'k');
}

TEST_F(Console, LockKeysComeFromTheShiftState) {
  struct {
    bool caps, num;
  } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (auto c : cases) {
    host.Locks(c.caps, c.num);
    host.Advance(1);
    EXPECT_EQ(CapsLockOn(), c.caps);
    EXPECT_EQ(NumLockOn(), c.num);
  }
}

// ---------------------------------------------------------------- waits, cursor, beep

TEST_F(Console, WaitsTakeTheirTime) {
  const std::uint64_t t0 = host.NowUs();
  WaitMs(0);
  EXPECT_EQ(host.NowUs(), t0);
  WaitMs(30);
  EXPECT_EQ(host.NowUs(), t0 + 30'000);
  WaitMs(65535);
  EXPECT_EQ(host.NowUs(), t0 + 30'000 + 65'535'000ull) << "the product is 32-bit";
}

TEST_F(Console, WaitRetraceReturnsAtTheStartOfTheNextRetrace) {
  for (int i = 0; i < 3; ++i) {
    WaitRetrace();
    const std::uint64_t t = host.NowUs();
    EXPECT_EQ(t, pc::RetraceStartUs(pc::FrameAtOrAfter(t)));
  }
  // Called in the middle of a retrace, it waits for the next one.
  const std::uint64_t first = host.NowUs();
  WaitRetrace();
  EXPECT_GT(host.NowUs() - first, 14000u);
}

TEST_F(Console, HideAndShowKeepTheShape) {
  SetCursorShape(3, 7);
  HideCursor();
  HideCursor();
  EXPECT_TRUE(M().Adapter().Crtc().cursorStart & 0x20);
  ShowCursor();
  pc::Regs r;
  r.ax = 0x0300;
  M().Int(0x10, r);
  EXPECT_EQ(r.ch(), 3);
  EXPECT_EQ(r.cl(), 7);
  EXPECT_FALSE(M().Adapter().Crtc().cursorStart & 0x20);
}

TEST_F(Console, BeepIs2000HzFor30Ms) {
  host.Advance(1000);
  Beep();
  const auto& log = host.SpeakerLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].first, 1000u);
  EXPECT_NEAR(log[0].second, 2000.0, 2.0);
  EXPECT_EQ(log[1].first, 31'000u);
  EXPECT_EQ(log[1].second, 0.0);
}

TEST_F(Console, StartupAttrIsTheCellUnderTheCursorWithoutBlink) {
  M().Segment(0xB800)[1] = 0x9E;
  InitConsole();
  EXPECT_EQ(StartupAttr, 0x1E);
  EXPECT_EQ(TextAttr, 0x1E);
}

}  // namespace
