// The form behind the main menu's second item: the role choice on the first
// visit, the three question banks edited field by field, the save with F5
// on the role questionnaire, and the closing back to the menu.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "form/field_editor.h"
#include "form/question_table.h"

namespace form {

// Set once a role is chosen; it then stays for the run.
extern bool RoleChosen;
// The key that ended the last edit.
extern std::uint8_t ExitKey;
// The characters the question being edited accepts.
extern CharSet AllowedChars;

// Space through byte 175: the letters, digits, signs and the accented
// letters of code page 437.
inline constexpr CharSet GeneralCharSet = CharSet{}.AddRange(32, 175);
// What a phone number is made of.
inline constexpr CharSet PhoneCharSet = CharSet{}.AddAll(" ()-0123456789x");
// The codes that end a bank's question loop, by bank 1-3 (entry 0 unused):
// Esc (27) everywhere, PgDn (81) on banks 1 and 2, PgUp (73) on 2 and 3,
// F5 (63) on 3.
inline constexpr std::array<CharSet, 4> BankExitKeys = {CharSet{}, CharSet{}.AddAll({27, 81}),
                                                        CharSet{}.AddAll({27, 73, 81}), CharSet{}.AddAll({27, 63, 73})};

void ApplicationEditor();

// The file name F5 saves under, from the abbreviation.
std::string FileNameOf(std::string_view abbreviation);
// What the save under fileName would have written, when that is the name
// the form saves under now (a role chosen); otherwise nothing.
std::optional<std::string> ApplicationFor(std::string_view fileName);

// Lets the user light one of count labels (rows from (column, row)) with the
// cursor keys; returns its number on Enter, 5 on Esc.
std::uint8_t RoleChooser(int column, int row, std::uint8_t count, std::uint8_t selectedBackground,
                         std::uint8_t normalBackground, const std::array<std::string_view, 4>& labels);

// The editing loop's globals at their start values (part of ResetForm).
void ResetApplicationEditor();

}  // namespace form
