// The values of the transaction input dialog: the fixed-width form in which each field's value
// travels in the parameter string, the decimals that form uses, how proposed values are
// turned into editor texts, and the texts around the editors.
//
// Every value is exactly Size characters: texts, dates ("yyyymmdd") and times ("hhnnss") cut
// or padded with blanks on the right; numbers as digits without separator, right-aligned and
// padded with "0" after an optional "-", with the decimals below (ftInteger 0, ftFixed 2,
// ftFloat its own or the chosen security's), or blanks when nothing was entered.
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/field_types.h"
#include "model/regional_settings.h"
#include "model/vorna_field.h"

namespace qx {

bool IsNumericType(TQXFieldType type);

// Decimals of a numeric value in the parameter string: ftInteger 0, ftFixed 2, ftFloat the
// field's own when not negative, else `current_decimals` (the chosen security's; -1 when none
// is chosen: the digits then stay as typed).
int ValueDecimals(const TVornaField& field, int current_decimals);

// The fixed-width form of a value. For numbers: decimals filled with "0" or cut (no rounding)
// when `decimals` is 0 or more, the last separator removed, then zeros inserted after the
// sign or leading digits dropped until the width fits (high-order digits are lost).
std::string FixedWidthValue(std::string_view value, TQXFieldType type, int size, int decimals);
// The same for a field, with ValueDecimals.
std::string FieldFixedWidth(const TVornaField& field, std::string_view value, int current_decimals);

// A value proposed from remembered parameters or a linked row: numbers arrive as digits with
// implied decimals and are shown with a separator (two decimals for ftFixed, none for
// ftInteger and ftFloat, whose decimals come with the security). A blank number proposes the
// empty text, so a field left empty stays empty.
std::string ProposedNumber(const TVornaField& field, std::string_view digits, const TRegionalSettings& settings);

// The initial text of a plain edit: the proposed value trimmed; a number without separator
// (a default value) gets its implied decimals: two for ftFixed, the chosen security's for
// ftFloat when known.
std::string InitialEditText(const TVornaField& field, std::string_view proposed, int current_decimals,
                            const TRegionalSettings& settings);

// "yyyymmdd" and "hhnnss" read back; nullopt when too short or not a valid date or time (the
// editor then shows the current moment, unchecked).
std::optional<TDateTimeValue> ParseDateValue(std::string_view text);
std::optional<TDateTimeValue> ParseTimeValue(std::string_view text);
std::string DateValueText(const TDateTimeValue& value);
std::string TimeValueText(const TDateTimeValue& value);

// Enumerated fields: the value of a check box (constant 1 checked, constant 0 not), of a choice
// (empty when nothing is chosen), and the initial states for a proposed value.
std::string CheckValue(const TVornaField& field, bool checked);
std::string ChoiceValue(const TVornaField& field, int index);
bool InitiallyChecked(const TVornaField& field, std::string_view proposed);
int InitialChoice(const TVornaField& field, std::string_view proposed);

// Texts around an editor; `repetition` is the group instance number, 0 outside the group.
std::string PanelLabel(const TVornaField& field, int repetition);         // "Name:" / "Name [2]:"
std::string CheckBoxCaption(const TVornaField& field, int repetition);    // "Name" / "Name [2]"
std::string RadioGroupCaption(const TVornaField& field, int repetition);  // " Name " / " Name [2] "
// "Fixed: 10.2 (EnumType)" and the field's caption on a second line.
std::string EditorHint(const TVornaField& field);

}  // namespace qx
