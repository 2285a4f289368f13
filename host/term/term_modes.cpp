#include "host/term/term_modes.h"

namespace host::term {

std::string ModeTable::Enter(TermMode mode, std::string enter, std::string leave) {
  Entry& e = At(mode);
  const bool changed = !e.on || e.leave != leave;
  e.on = true;
  e.enter = std::move(enter);
  e.leave = std::move(leave);
  if (changed) Changed();
  return e.enter;
}

void ModeTable::Forget(TermMode mode) {
  Entry& e = At(mode);
  if (!e.on) return;
  e.on = false;
  Changed();
}

std::string ModeTable::EnterAll() const {
  std::string s;
  for (const Entry& e : entries_)
    if (e.on) s += e.enter;
  return s;
}

std::string ModeTable::LeaveAll() const {
  std::string s;
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->on) s += it->leave;
  return s;
}

void ModeTable::Changed() const {
  if (leaveChanged_) leaveChanged_(LeaveAll());
}

}  // namespace host::term
