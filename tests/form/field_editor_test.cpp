// The field editor on its own: its keys from one table, what it draws, the
// mode word and cursor shape, and the lock words while it waits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "form/application_editor.h"
#include "form/field_editor.h"
#include "console/console.h"
#include "support/system_fixture.h"

namespace {

using form::EditField;
using pc::KeyEvent;
using pc::PcKey;
using testing_support::SystemTest;

constexpr int kColumn = 10, kRow = 5;

KeyEvent K(PcKey k) { return pc::Press(k); }
KeyEvent C(char c) { return pc::Type(static_cast<std::uint8_t>(c)); }

struct EditCase {
  const char* name;
  std::string start;
  std::int16_t maximumLength;
  std::vector<KeyEvent> keys;
  std::string text;  // returned
  int cursor;        // offset in the field when it ended
  std::uint8_t exitKey;
  int beeps;
  std::int16_t cursorPosition = -1;
  bool phone = false;  // the phone numbers' set instead of the general one
  friend void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }
};

class EditKeys : public SystemTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditKeys, EndWithTextCursorAndKey) {
  const EditCase& c = GetParam();
  for (const auto& k : c.keys) host.Key(k);
  const std::uint8_t pastTheField = Char(kColumn + c.maximumLength, kRow);
  std::uint8_t exitKey = 0;
  const std::string text = EditField(kColumn, kRow, c.start, ".", "", c.maximumLength, c.cursorPosition,
                                     c.phone ? form::PhoneCharSet : form::GeneralCharSet, true, exitKey);
  EXPECT_EQ(text, c.text);
  EXPECT_EQ(console::CursorColumn() - kColumn, c.cursor);
  EXPECT_EQ(exitKey, c.exitKey);
  int beeps = 0;
  for (const auto& [at, hz] : host.SpeakerLog()) beeps += hz > 0;
  EXPECT_EQ(beeps, c.beeps);
  // The field shows the text, then dots to its last cell.
  std::string shown = c.text + std::string(static_cast<std::size_t>(c.maximumLength) - c.text.size(), '.');
  EXPECT_EQ(Row(kRow, kColumn, kColumn + c.maximumLength - 1), shown);
  EXPECT_EQ(Char(kColumn + c.maximumLength, kRow), pastTheField) << "nothing past the field";
}

const KeyEvent kEnter = K(PcKey::Enter);

INSTANTIATE_TEST_SUITE_P(
    Form, EditKeys,
    ::testing::Values(
        EditCase{"EnterReturnsTheTextUnchanged", "abc", 10, {kEnter}, "abc", 3, 13, 0},
        EditCase{"ALongStartIsCutAndReturnedCut", "abcdef", 4, {kEnter}, "abcd", 3, 13, 0},
        EditCase{"EndOfAFullFieldIsItsLastCell", "ab", 2, {kEnter}, "ab", 1, 13, 0},
        EditCase{"StartCursorWithinTheText", "abc", 10, {C('x'), kEnter}, "axbc", 2, 13, 0, 1},
        EditCase{"StartCursorPastTheTextIsItsEnd", "abc", 10, {C('x'), kEnter}, "abcx", 4, 13, 0, 9},
        EditCase{"TwoCellFieldFillsAndStaysOnItsLastCell", "", 2, {C('x'), C('y'), kEnter}, "xy", 1, 13, 0},
        EditCase{"FullFieldInInsertModeTakesNothingSilently", "", 2, {C('x'), C('y'), C('z'), kEnter}, "xy", 1, 13,
                 0},
        EditCase{"FullFieldInOverwriteReplacesTheLast", "", 2, {K(PcKey::Ins), C('x'), C('y'), C('z'), kEnter}, "xz",
                 1, 13, 0},
        EditCase{"InsertBeforeTheCursor", "ac", 10, {K(PcKey::Left), C('b'), kEnter}, "abc", 2, 13, 0},
        EditCase{"OverwriteUnderTheCursor", "ac", 10, {K(PcKey::Home), K(PcKey::Ins), C('x'), kEnter}, "xc", 1, 13,
                 0},
        EditCase{"UpperHIsTypedNotUp", "", 10, {C('H'), C('P'), kEnter}, "HP", 2, 13, 0},
        EditCase{"BackspaceDeletesBeforeTheCursor", "abc", 10, {K(PcKey::Backspace), kEnter}, "ab", 2, 13, 0},
        EditCase{"BackspaceOnTheLastCellOfAFullFieldTakesThatCell", "abc", 3, {K(PcKey::Backspace), kEnter}, "ab",
                 2, 13, 0},
        EditCase{"BackspaceAtTheStartIsSilent", "abc", 10, {K(PcKey::Home), K(PcKey::Backspace), kEnter}, "abc", 0,
                 13, 0},
        EditCase{"DelUnderTheCursor", "abc", 10, {K(PcKey::Home), K(PcKey::Del), kEnter}, "bc", 0, 13, 0},
        EditCase{"DelAtTheEndIsSilent", "abc", 10, {K(PcKey::Del), kEnter}, "abc", 3, 13, 0},
        EditCase{"CtrlYEmptiesTheField", "abc", 10, {pc::Ctrl(PcKey::Y), kEnter}, "", 0, 13, 0},
        EditCase{"CtrlYThenTyping", "abc", 10, {pc::Ctrl(PcKey::Y), C('z'), kEnter}, "z", 1, 13, 0},
        EditCase{"LeftAtTheStartAndRightAtTheEndAreSilent", "ab", 10,
                 {K(PcKey::Right), K(PcKey::Home), K(PcKey::Left), kEnter}, "ab", 0, 13, 0},
        EditCase{"RightStopsOnTheLastCell", "abc", 3, {K(PcKey::Home), K(PcKey::Right), K(PcKey::Right),
                 K(PcKey::Right), kEnter}, "abc", 2, 13, 0},
        EditCase{"EndGoesBehindTheText", "abc", 10, {K(PcKey::Home), K(PcKey::End), kEnter}, "abc", 3, 13, 0},
        EditCase{"CtrlLeftStopsOnTheSecondWord", "ab cd", 20, {pc::Ctrl(PcKey::Left), kEnter}, "ab cd", 3, 13, 0},
        EditCase{"CtrlLeftTwiceOnTheFirstWord", "ab cd", 20, {pc::Ctrl(PcKey::Left), pc::Ctrl(PcKey::Left), kEnter},
                 "ab cd", 0, 13, 0},
        EditCase{"CtrlRightStopsOnTheSecondWordThenTheEnd", "ab cd", 20,
                 {K(PcKey::Home), pc::Ctrl(PcKey::Right), C('X'), pc::Ctrl(PcKey::Right), C('Y'), kEnter}, "ab XcdY", 7,
                 13, 0},
        EditCase{"CtrlRightStopsOnASpaceAfterASpace", "ab  cd", 20,
                 {K(PcKey::Home), pc::Ctrl(PcKey::Right), pc::Ctrl(PcKey::Right), C('X'), kEnter}, "ab  Xcd", 5, 13,
                 0},
        EditCase{"CtrlRightInAFullFieldStaysOnTheLastCell", "ab cd", 5,
                 {K(PcKey::Home), pc::Ctrl(PcKey::Right), pc::Ctrl(PcKey::Right), kEnter}, "ab cd", 4, 13, 0},
        EditCase{"ARefusedCharacterBeepsAndChangesNothing", "12", 20, {C('a'), kEnter}, "12", 2, 13, 1, -1, true},
        EditCase{"UnknownKeysBeep", "ab", 10,
                 {pc::Alt(PcKey::H), pc::Ctrl(PcKey::A), pc::Ctrl(PcKey::Home), pc::Press(PcKey::F1, {true, false, false}),
                  kEnter},
                 "ab", 2, 13, 4},
        EditCase{"TheEnhancedKeyboardsKeysBeep", "ab", 10,
                 {K(PcKey::F11), K(PcKey::F12), pc::Press(PcKey::F12, {true, false, false}), pc::Ctrl(PcKey::Up),
                  pc::Ctrl(PcKey::Down), pc::Ctrl(PcKey::Ins), pc::Ctrl(PcKey::Del), pc::Alt(PcKey::Left),
                  pc::Alt(PcKey::Esc), kEnter},
                 "ab", 2, 13, 9},
        EditCase{"EscReturnsTheEditedText", "ab", 10, {C('c'), K(PcKey::Esc)}, "abc", 3, 27, 0},
        EditCase{"TabReports9", "ab", 10, {K(PcKey::Tab)}, "ab", 2, 9, 0},
        EditCase{"UpReports72", "ab", 10, {K(PcKey::Up)}, "ab", 2, 72, 0},
        EditCase{"PgUpReports73", "ab", 10, {K(PcKey::PgUp)}, "ab", 2, 73, 0},
        EditCase{"DownReports80", "ab", 10, {K(PcKey::Down)}, "ab", 2, 80, 0},
        EditCase{"PgDnReports81", "ab", 10, {K(PcKey::PgDn)}, "ab", 2, 81, 0},
        EditCase{"F1Reports59", "ab", 10, {K(PcKey::F1)}, "ab", 2, 59, 0},
        EditCase{"F5Reports63", "ab", 10, {K(PcKey::F5)}, "ab", 2, 63, 0},
        EditCase{"F10Reports68", "ab", 10, {K(PcKey::F10)}, "ab", 2, 68, 0}),
    [](const auto& p) { return std::string(p.param.name); });

class FieldEditor : public SystemTest {
 protected:
  std::uint8_t CursorStart() { return M().PeekByte(0x40, pc::bda::kCursorType + 1); }
  std::uint8_t CursorEnd() { return M().PeekByte(0x40, pc::bda::kCursorType); }
  std::uint8_t exitKey_ = 0;
};

TEST_F(FieldEditor, MaskShowsEveryCharacterAsItsFirstCharacter) {
  // Typed, then deleted from the middle and from the end.
  host.Keys({C('d'), K(PcKey::Home), K(PcKey::Del), K(PcKey::End), K(PcKey::Backspace), K(PcKey::Enter)});
  const std::string text =
      EditField(kColumn, kRow, "abc", "_-", "*#", 8, -1, form::GeneralCharSet, true, exitKey_);
  EXPECT_EQ(text, "bc");
  EXPECT_EQ(Row(kRow, kColumn, kColumn + 7), "**______");
  EXPECT_EQ(Attr(kColumn, kRow), 0x07);
}

TEST_F(FieldEditor, AnEmptyFillTextShowsSpaces) {
  host.Key(K(PcKey::Enter));
  EditField(kColumn, kRow, "ab", "", "", 5, -1, form::GeneralCharSet, true, exitKey_);
  EXPECT_EQ(Row(kRow, kColumn, kColumn + 4), "ab   ");
}

TEST_F(FieldEditor, ModeWordAndCursorShapeChangeBeforeTheNextKey) {
  host.Key(K(PcKey::Ins), 1'000'000);
  host.Key(K(PcKey::Enter), 2'000'000);
  std::string wordBefore, wordAfter;
  std::uint8_t startBefore = 0, startAfter = 0, attrBefore = 0, attrAfter = 0;
  host.At(500'000, [&] {
    wordBefore = Row(1, 71, 73);
    attrBefore = Attr(71, 1);
    startBefore = CursorStart();
  });
  host.At(1'500'000, [&] {
    wordAfter = Row(1, 71, 73);
    attrAfter = Attr(71, 1);
    startAfter = CursorStart();
  });
  EditField(kColumn, kRow, "", ".", "", 5, -1, form::GeneralCharSet, true, exitKey_);
  EXPECT_EQ(wordBefore, "Ins");
  EXPECT_EQ(attrBefore, 0x12);
  EXPECT_EQ(startBefore, 6);
  EXPECT_EQ(wordAfter, "Ovr");
  EXPECT_EQ(attrAfter, 0x14);
  EXPECT_EQ(startAfter, 3);
  EXPECT_EQ(CursorEnd(), 7);

  // The next call starts as its caller says, not as the last one ended.
  host.Key(K(PcKey::Enter));
  EditField(kColumn, kRow, "", ".", "", 5, -1, form::GeneralCharSet, true, exitKey_);
  EXPECT_EQ(Row(1, 71, 73), "Ins");
}

TEST_F(FieldEditor, LockWordsFollowTheKeyboardWhileItWaits) {
  host.Locks(true, false, 1'000'000);
  host.Locks(false, true, 2'000'000);
  host.Key(K(PcKey::Enter), 3'000'000);
  struct Seen {
    std::uint8_t caps, num, shownCaps, shownNum;
  };
  std::vector<Seen> seen;
  auto look = [&] {
    const auto& shown = M().Latched().mem;
    seen.push_back({Attr(76, 1), Attr(66, 1), shown[2 * 75 + 1], shown[2 * 65 + 1]});
  };
  for (std::uint64_t t : {500'000u, 1'500'000u, 2'500'000u}) host.At(t, look);
  EditField(kColumn, kRow, "", ".", "", 5, -1, form::GeneralCharSet, true, exitKey_);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(Row(1, 76, 79), "Caps");
  EXPECT_EQ(Row(1, 66, 68), "Num");
  // Off, then Caps on, then Num on: in memory and in the frame shown, with no
  // key between.
  EXPECT_EQ(seen[0].caps, 0x18);
  EXPECT_EQ(seen[0].num, 0x18);
  EXPECT_EQ(seen[1].caps, 0x1F);
  EXPECT_EQ(seen[1].shownCaps, 0x1F);
  EXPECT_EQ(seen[1].num, 0x18);
  EXPECT_EQ(seen[2].caps, 0x18);
  EXPECT_EQ(seen[2].num, 0x1F);
  EXPECT_EQ(seen[2].shownNum, 0x1F);
}

TEST_F(FieldEditor, TheCellsAreTheTextScreensAndTheCursorStaysPut) {
  // Drawn straight into text memory: the cursor of the console moves only
  // to the cell under the edit cursor, the current colour is untouched.
  console::TextAttr = 0x4E;
  host.Keys({C('x'), K(PcKey::Left), K(PcKey::Enter)});
  EditField(75, 2, "ab", ".", "", 6, -1, form::GeneralCharSet, true, exitKey_);
  EXPECT_EQ(Row(2, 75, 80), "abx...");
  EXPECT_EQ(Attr(80, 2), 0x07);
  EXPECT_EQ(console::TextAttr, 0x4E);
  EXPECT_EQ(console::CursorColumn(), 77);
  EXPECT_EQ(console::CursorRow(), 2);
}

}  // namespace
