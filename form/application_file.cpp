#include "form/application_file.h"

#include <functional>

#include "console/console.h"
#include "console/version.h"
#include "pc/cp437.h"
#include "pc/pc.h"

namespace form {

using pc::operator""_cp;

const std::array<std::string_view, 7> DayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
const std::array<std::string_view, 13> MonthNames = {"",        "January",  "February", "March",  "April",
                                                     "May",     "June",     "July",     "August", "September",
                                                     "October", "November", "December"};

namespace {

constexpr std::uint16_t kStandardError = 2;

pc::Regs Dos(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0, const void* data = nullptr) {
  pc::Regs r;
  r.ax = ax;
  r.bx = bx;
  r.cx = cx;
  r.farPtr = data;
  pc::Pc().Int(0x21, r);
  return r;
}

// The report of a failed file operation, on the screen at the cursor and
// on standard error; then the end with that number.
[[noreturn]] void RuntimeError(std::uint16_t code) {
  const std::string report = "Runtime error " + std::to_string(code);
  console::LineEnd();
  console::WriteText(report);
  const std::string line = report + "\r\n";
  Dos(0x4000, kStandardError, static_cast<std::uint16_t>(line.size()), line.data());
  Dos(static_cast<std::uint16_t>(0x4C00 | (code & 0xFF)));
  pc::Pc().Exit(code);  // 4Ch does not come back
}

void Check(const pc::Regs& r) {
  if (r.cf) RuntimeError(r.ax);
}

std::uint16_t CreateFile(std::string_view name) {
  const std::string asciiz(name);  // the terminating 0 comes with the string
  const pc::Regs r = Dos(0x3C00, 0, 0, asciiz.c_str());
  Check(r);
  return r.ax;
}

void WriteBytes(std::uint16_t handle, std::string_view bytes) {
  if (bytes.empty()) return;
  Check(Dos(0x4000, handle, static_cast<std::uint16_t>(bytes.size()), bytes.data()));
}

void CloseFile(std::uint16_t handle) {
  Check(Dos(0x6800, handle));  // commit: on the disk before it replaces anything
  Check(Dos(0x3E00, handle));
}

}  // namespace

std::string DateText() {
  const pc::Regs r = Dos(0x2A00);
  std::string s(DayNames[r.al() % 7]);
  s += ", ";
  s += MonthNames[r.dh() >= 1 && r.dh() <= 12 ? r.dh() : 0];
  s += " " + std::to_string(r.dl()) + ", " + std::to_string(r.cx);
  return s;
}

namespace {

// The application piece by piece, each line's text and then its end, in
// the order they are written.
void EmitApplication(ApplicantRole role, const std::function<void(std::string_view)>& put) {
  auto line = [&](std::string_view text) {
    put(text);
    put("\r\n");
  };
  // Prompt and answer of each question, one line each.
  auto questions = [&](QuestionRange range) {
    for (int i = range.first; i <= range.last; ++i) line(QuestionTable[i].prompt + QuestionTable[i].answer);
  };
  const std::string& alias = QuestionTable[1].answer;
  const std::string name = alias.empty() ? "Someone" : alias;
  const std::string date = DateText();

  line(name + "'s Application to Quorvane\x1A");
  line("");
  line(std::string(std::string_view("■ Created on "_cp)) + date);
  line(std::string(std::string_view("■ Application Completed Using Vorlisk/2 v"_cp)) + console::kVersion +
       " Coded By Pellmar");
  line("");
  line("");
  line("\"I pledge allegiance to the QUORness that engulfs all our hearts.\" - Tamsel");
  line("");
  line("Don't forget to create an archive of your work!  Between 5 and 10 of your");
  line("best work is all we need.  Send the archive to any senior member, division");
  line("head, or any member of Quorvane.  You will be contacted by a member");
  line("of Quorvane as soon as possible in regards to your application.");
  line("");
  line("");
  line("                   ■ Personal Information ■"_cp);
  line("");
  questions(BankQuestions(1, role));
  line("");
  line("");
  line("                          ■ Essay ■"_cp);
  line("");
  const QuestionRange essay = BankQuestions(2, role);
  for (int i = essay.first; i <= essay.last; ++i)
    if (!QuestionTable[i].answer.empty()) line(QuestionTable[i].answer);
  line("");
  line("");
  line(RoleOf(role).fileHeading);
  line("");
  questions(BankQuestions(3, role));
  line("");
  put("--End of Application--");
}

}  // namespace

void WriteApplicationFile(std::string_view fileName, ApplicantRole role) {
  const std::uint16_t f = CreateFile(fileName);
  EmitApplication(role, [f](std::string_view bytes) { WriteBytes(f, bytes); });
  CloseFile(f);
}

std::string ApplicationText(ApplicantRole role) {
  std::string text;
  EmitApplication(role, [&text](std::string_view bytes) { text += bytes; });
  return text;
}

}  // namespace form
