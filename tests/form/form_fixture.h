// The whole program on the headless host with a folder of its own for the
// application file, a fixed date, and a typist who keeps to a timeline: each
// key at its own point of virtual time, with pauses long enough for the
// fades and wipes between them (a wipe discards keys typed while it runs).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pc/cp437.h"
#include "shell/shell.h"
#include "console/console.h"
#include "support/system_fixture.h"

namespace form_test {

namespace fs = std::filesystem;

// A fresh folder, removed with everything in it afterwards.
struct TempFolder {
  TempFolder() {
    std::string tmpl = (fs::temp_directory_path() / "vorlisk-form-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = tmpl;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
  }
  fs::path root;
};

// Friday, March 1, 2024.
inline constexpr pc::Date kDate{2024, 3, 1, 5};

inline std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> n;
  for (const auto& e : fs::directory_iterator(dir)) n.push_back(e.path().filename().string());
  std::sort(n.begin(), n.end());
  return n;
}

class FormProgram : public TempFolder, public testing_support::SystemTest {
 protected:
  // With sound, the machine has a SoundBlaster and the tune plays.
  explicit FormProgram(bool sound = false)
      : SystemTest(host::HeadlessHost::Options{.sound = sound, .date = kDate, .fileRoot = root}) {}

  int Run() { return pc::RunProgram(M(), shell::MainSequence); }
  // Runs until the program waits for a key the script doesn't have.
  void RunToIdle() { EXPECT_THROW(Run(), host::ScriptExhausted); }

  // --- The typist.
  void Key(const pc::KeyEvent& ev) {
    host.Key(ev, t_);
    t_ += 10'000;
  }
  void Press(pc::PcKey k) { Key(pc::Press(k)); }
  void Text(std::string_view cp437) {
    for (const char c : cp437) Key(pc::Type(static_cast<std::uint8_t>(c)));
  }
  void Line(std::string_view cp437) {
    Text(cp437);
    Press(pc::PcKey::Enter);
  }
  void Pause(unsigned ms) { t_ += ms * 1000ull; }
  // Runs fn at the typist's present moment, once the keys before it are read.
  void Then(std::function<void()> fn) {
    Pause(500);
    host.At(t_, std::move(fn));
    Pause(10);
  }

  // --- Steps of the road of an application.
  // Past the title to the menu, then its second item.
  void OpenEditor() {
    if (t_ == 0) {
      host.Key(pc::Type(' '));
      t_ = 5'000'000;
    }
    Press(pc::PcKey::Down);
    Press(pc::PcKey::Enter);
    Pause(1500);
  }
  // Lights the role's label and takes it; the list slides away.
  void ChooseRole(int role) {
    for (int i = 1; i < role; ++i) Press(pc::PcKey::Down);
    Press(pc::PcKey::Enter);
    Pause(1000);
  }
  void ChangeBank(pc::PcKey key) {
    Press(key);
    Pause(1500);
  }
  // F5 on the questionnaire, then a key past "Press any key".
  void Save() {
    Press(pc::PcKey::F5);
    Pause(1000);
    Key(pc::Type(' '));
    Pause(1500);
  }
  void LeaveEditor() {
    Press(pc::PcKey::Esc);
    Pause(1500);
  }
  // From the menu with its second item lit: the third, Exit, and a key at
  // the farewell picture.
  void ExitProgram() {
    Press(pc::PcKey::Down);
    Press(pc::PcKey::Enter);
    host.Type(" ");
  }

  std::string File(const std::string& name) { return Slurp(root / name); }
  int Beeps() const {
    int n = 0;
    for (const auto& [at, hz] : host.SpeakerLog()) n += hz > 0;
    return n;
  }

  std::uint64_t t_ = 0;
};

// A code page 437 text written in UTF-8 in the test.
inline std::string Cp(std::string_view utf8) { return pc::FromUtf8(utf8); }

}  // namespace form_test
