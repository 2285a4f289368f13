// Applications saved one after the other in one run of the program, each
// under an abbreviation of its own and with an alias of its own; the rest
// of the answers are typed on the first visit and kept. The test compares
// every file with the bytes written out here; the benchmark measures the
// memory on the way.
#pragma once

#include <functional>
#include <string>

#include "pc/pc.h"
#include "shell/shell.h"
#include "support/application_text.h"
#include "support/patient_typist.h"

namespace testing_support {

// Two upper-case letters or digits: 1296 of them, never "xx".
inline std::string SoakAbbreviation(int i) {
  static constexpr char kSigns[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  return {kSigns[i / 36 % 36], kSigns[i % 36]};
}
inline std::string SoakAlias(int i) {
  std::string n = std::to_string(i);
  return "Applicant " + std::string(4 - std::min<std::size_t>(4, n.size()), '0') + n;
}
inline std::string SoakFileName(int i) { return SoakAbbreviation(i) + "-QUOR.APP"; }

// The file of application i as an ANSI artist, on Friday, March 1, 2024.
inline std::string SoakApplication(int i) {
  std::string f = ExpectedHeader(SoakAlias(i)) +
                  "                   \xFE Personal Information \xFE\r\n"
                  "\r\n"
                  "Alias: " +
                  SoakAlias(i) + "\r\nAbbreviation: " + SoakAbbreviation(i) +
                  "\r\n"
                  "Real Name: Sam Soak\r\n"
                  "Voice Phone Number: \r\n"
                  "Data Phone Number: \r\n"
                  "E-mail Address: \r\n"
                  "City: \r\n"
                  "Address: \r\n"
                  "Affiliations [past/present]: \r\n"
                  "\r\n"
                  "Age: \r\n"
                  "Previous Aliases: \r\n"
                  "\r\n"
                  "\r\n"
                  "\r\n"
                  "                          \xFE Essay \xFE\r\n"
                  "\r\n"
                  "Day after day.\r\n"
                  "\r\n"
                  "\r\n"
                  "                   \xFE Ansi Artist Application \xFE\r\n"
                  "\r\n"
                  "How long have you been drawing ANSI?: ten years\r\n"
                  "What is your favorite editor?: \r\n"
                  "Orginal art? or from another source (comic books etc.)?: \r\n"
                  "Average time to complete an ANSI pic?: \r\n"
                  "How many can you produce in a month?: \r\n"
                  "Anything else we should know?: \r\n"
                  "\r\n"
                  "\r\n"
                  "\r\n"
                  "\r\n"
                  "--End of Application--";
  return f;
}

// Application i from the menu (its second item lit) back to the menu; the
// keys of the next are given once this one is saved, so the typist holds
// one application's keys at a time.
inline void TypeApplication(PatientTypist& typist, int i, int count, const std::function<void(int)>& saved) {
  using pc::PcKey;
  typist.Press(PcKey::Enter);  // the second item
  if (i == 0) typist.Press(PcKey::Enter);  // the first role
  typist.Key(pc::Ctrl(PcKey::Y));
  typist.Text(SoakAlias(i));
  typist.Press(PcKey::Enter);
  typist.Key(pc::Ctrl(PcKey::Y));
  typist.Text(SoakAbbreviation(i));
  if (i == 0) {
    typist.Press(PcKey::Enter);
    typist.Text("Sam Soak");
  }
  typist.Press(PcKey::PgDn);
  if (i == 0) typist.Text("Day after day.");
  typist.Press(PcKey::PgDn);
  if (i == 0) typist.Text("ten years");
  typist.Press(PcKey::F5);
  typist.Then([&typist, i, count, saved] {  // at "Press any key"
    saved(i);
    if (i + 1 < count) {
      TypeApplication(typist, i + 1, count, saved);
      return;
    }
    typist.Press(PcKey::Down);
    typist.Press(PcKey::Enter);
    typist.Text(" ");  // the farewell picture
  });
  typist.Text(" ");
}

// Types `count` applications in a row, from the title to the end of the
// program; saved(i) runs once application i (0 on) is on the disk.
inline void TypeApplicationsInARow(PatientTypist& typist, int count, const std::function<void(int)>& saved) {
  typist.Text(" ");  // the title
  typist.Press(pc::PcKey::Down);
  TypeApplication(typist, 0, count, saved);
}

}  // namespace testing_support
