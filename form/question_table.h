// The application form as one global table of 61 questions: prompt, place,
// field width and the answer typed so far. The pages draw it, the editing
// loop edits it, the application file is written from it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace form {

// A page of questions: 1 general information, 2 essay, 3 role questionnaire.
using QuestionBank = std::uint8_t;
// 1 ANSI artist, 2 VGA artist, 3 musician, 4 coder; 0 none chosen yet.
using ApplicantRole = std::uint8_t;

inline constexpr int kQuestionCount = 61;
inline constexpr std::size_t kMaxAnswer = 80;

struct Question {
  std::string prompt;  // code page 437; empty for a continuation line
  std::int16_t column = 0;
  std::int16_t row = 0;
  std::int16_t maximumLength = 0;
  std::string answer;
};

// Questions are numbered 1 to 61, as everywhere in the system.
struct Questions {
  std::array<Question, kQuestionCount> items;
  Question& operator[](int number) { return items.at(static_cast<std::size_t>(number - 1)); }
  const Question& operator[](int number) const { return items.at(static_cast<std::size_t>(number - 1)); }
};

extern Questions QuestionTable;
extern bool QuestionTableFilled;
extern ApplicantRole ChosenRole;

struct QuestionRange {
  int first, last;
};

// Each role where it shows (the chooser's label, the questionnaire page's
// title, the application file's heading; code page 437) and its
// questionnaire. Indexed by ApplicantRole; entry 0, no role yet, is empty
// with no questions. The questionnaire blocks lie in the order ANSI, VGA,
// coder, musician, so role 3 takes the last block and role 4 the one before.
struct Role {
  std::string_view label, pageTitle, fileHeading;
  QuestionRange questionnaire;
};
extern const std::array<Role, 5> Roles;
// The entry of a role; entry 0 for no role or a value out of range.
const Role& RoleOf(ApplicantRole role);

// The first and last question of a bank; bank 3 by role.
QuestionRange BankQuestions(QuestionBank bank, ApplicantRole role);

// Puts the fixed content into every record, answers empty; the role unchosen.
void FillQuestionTable();

// The state of a fresh run: the table empty and unfilled, no role, and the
// editing loop's globals at their start values.
void ResetForm();

}  // namespace form
