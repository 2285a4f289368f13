// A typist who types the next key only when the program waits for one, so
// no key lands in a wipe, a slide or a fade, and virtual time goes only into
// what the program does. Steps may also be checks, run when the program
// next waits (everything before them done).
#pragma once

#include <deque>
#include <functional>
#include <string_view>
#include <variant>

#include "host/headless/headless.h"
#include "pc/keys.h"

namespace testing_support {

class PatientTypist {
 public:
  explicit PatientTypist(host::HeadlessHost& host) : host_(host) {
    host_.onScriptDry = [this] { return Next(); };
  }
  PatientTypist(const PatientTypist&) = delete;
  PatientTypist& operator=(const PatientTypist&) = delete;
  ~PatientTypist() { host_.onScriptDry = nullptr; }

  void Key(const pc::KeyEvent& ev) { steps_.emplace_back(ev); }
  void Press(pc::PcKey key) { Key(pc::Press(key)); }
  void Text(std::string_view cp437) {
    for (const char c : cp437) Key(pc::Type(static_cast<std::uint8_t>(c)));
  }
  void Then(std::function<void()> check) { steps_.emplace_back(std::move(check)); }
  std::size_t Left() const { return steps_.size(); }

 private:
  host::HeadlessHost& host_;
  std::deque<std::variant<pc::KeyEvent, std::function<void()>>> steps_;

  bool Next() {
    while (!steps_.empty()) {
      auto step = std::move(steps_.front());
      steps_.pop_front();
      if (auto* check = std::get_if<std::function<void()>>(&step)) {
        (*check)();
        continue;
      }
      host_.Key(std::get<pc::KeyEvent>(step), host_.NowUs());
      return true;
    }
    return false;
  }
};

}  // namespace testing_support
