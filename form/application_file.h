// The application file: the one file the program writes, from the answers
// in the question table and the chosen role, through the machine's DOS
// file services.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "form/question_table.h"

namespace form {

// Indexed by the DOS day of the week, 0 = Sunday.
extern const std::array<std::string_view, 7> DayNames;
// Indexed by the DOS month 1-12; entry 0 is unused.
extern const std::array<std::string_view, 13> MonthNames;

// Today's DOS date as "Friday, March 1, 1996".
std::string DateText();

// Creates the file (it replaces an earlier one only once complete), writes
// the application and closes it. The first DOS call that fails ends the
// program with a run-time error report and the DOS error number.
void WriteApplicationFile(std::string_view fileName, ApplicantRole role);

// The bytes WriteApplicationFile writes, with today's date: for a host to
// keep what a save the folder refused would have held.
std::string ApplicationText(ApplicantRole role);

}  // namespace form
