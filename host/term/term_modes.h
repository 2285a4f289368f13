// Every mode the host puts a terminal in, each as one (enter, leave) pair
// in one table. The start and every resume write the enter bytes of the
// modes in force, in table order; every ending (normal end, signal,
// suspend) writes their leave bytes in the reverse order, through the
// restore routine, which always holds the table's current leave bytes.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace host::term {

// In the order they are entered.
enum class TermMode {
  WindowSize,      // the size asked for (XTWINOPS 8), the old size given back
  AlternateScreen, // 1049
  Cursor,          // hidden; its shape reset and shown at the end
  Pen,             // colours reset, screen cleared
  Keypad,          // terminfo smkx, rmkx
  Charset,         // terminfo enacs (entered only)
  MetaSendsEscape, // 1036, where the terminal reported it reset
  AltSendsEscape,  // 1039, likewise
  KittyKeys,       // the kitty keyboard flags pushed, popped on the alternate screen
  DefaultColours,  // the default colours set on their own (OSC 10, 11)
  Palette,         // the user's colour table (OSC 4, or the Linux console's reset)
  Sync,            // synchronized output (2026), ended should a frame be cut
  kCount
};

class ModeTable {
 public:
  // Called with the new leave bytes whenever they change.
  explicit ModeTable(std::function<void(std::string_view)> leaveChanged = {})
      : leaveChanged_(std::move(leaveChanged)) {}

  // Puts the mode in force with these bytes; returns its enter bytes for
  // the caller to write now.
  std::string Enter(TermMode mode, std::string enter, std::string leave);
  // Out of force without a word: the terminal left it by itself.
  void Forget(TermMode mode);
  bool On(TermMode mode) const { return At(mode).on; }

  // The enter bytes of every mode in force, in table order.
  std::string EnterAll() const;
  // The leave bytes of every mode in force, in reverse order.
  std::string LeaveAll() const;

 private:
  struct Entry {
    bool on = false;
    std::string enter, leave;
  };
  std::array<Entry, static_cast<std::size_t>(TermMode::kCount)> entries_{};
  std::function<void(std::string_view)> leaveChanged_;

  Entry& At(TermMode m) { return entries_[static_cast<std::size_t>(m)]; }
  const Entry& At(TermMode m) const { return entries_[static_cast<std::size_t>(m)]; }
  void Changed() const;
};

}  // namespace host::term
