// The pages of the three question banks: background picture, header bar,
// footer with the key hints, the status frame the field editor writes into,
// and every question of the bank with its dots and its answer.
#pragma once

#include <cstdint>
#include <string_view>

#include "form/question_table.h"
#include "pc/cp437.h"

namespace form {

// The line above and below the essay, and around the role chooser.
using pc::operator""_cp;
inline constexpr auto SeparatorLine =
    "|08- -|07-  ---───────|15──────────────────────────────────────────────|07───────----  -|08- -"_cp;

// Draws the page of a bank; the role picks the questionnaire of bank 3.
// Leaves light grey on black and the cursor behind the last answer.
void DrawQuestionPage(QuestionBank bank, ApplicantRole role);

// The empty look of a field: count dots from (column, row).
void DrawFieldDots(std::uint8_t column, std::uint8_t row, std::uint8_t count, std::uint8_t foreground,
                   std::uint8_t background);

}  // namespace form
