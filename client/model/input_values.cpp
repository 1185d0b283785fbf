/*
 * Converts between the values a transaction input dialog edits and the fixed-width texts of the
 * parameter string. Numbers go through FixedWidthNumber, which settles the decimals from
 * ValueDecimals, removes the separator and fits the digits to the field size; other types are
 * padded or cut by FixedWidth. Proposed values from remembered parameters or a linked row become
 * editor texts through FormatImplied with the regional separator. Dates and times are read from
 * and written as "yyyymmdd" and "hhnnss", and enumerated fields map check boxes and choices to
 * their type's constants by index. The remaining functions build label, caption and hint texts
 * from the field.
 */
#include "model/input_values.h"

#include "model/base_routines.h"
#include "model/number_text.h"
#include "model/text_case.h"
#include "model/vorna_enum_type.h"
#include "platform/format.h"

namespace qx {

namespace {

// Only blanks are trimmed, not tabs; an all-blank or empty text gives the empty view, so callers
// can test emptiness after trimming.
std::string_view TrimBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Example: value "123.4", size 8, decimals 2 appends one "0" to get "123.40", drops the "." to get
// "12340" and pads to "00012340". A negative "-5" with size 4 and decimals 2 becomes "-500"; with
// size 3 the digit after the sign is erased, giving "-00".
std::string FixedWidthNumber(std::string_view value, int size, int decimals) {
  // A blank value is sent as Size blanks rather than zeros, so an empty number stays apart from 0.
  if (TrimBlanks(value).empty()) return std::string(static_cast<std::size_t>(size), ' ');
  std::string text(value);
  // Either separator counts, since the text may come from the editor in either regional form; only
  // the last one marks the decimals.
  const std::size_t separator = text.find_last_of(".,");
  if (decimals >= 0) {
    // With no separator the value has no decimals yet, so all wanted zeros are appended and
    // nothing is cut; a negative `decimals` leaves the digits as typed.
    std::size_t after = separator == std::string::npos ? 0 : text.size() - separator - 1;
    const auto wanted = static_cast<std::size_t>(decimals);
    // Cut, never round: what cannot be sent is dropped, as the raw value shows.
    for (; after < wanted; ++after) text += '0';
    for (; after > wanted; --after) text.pop_back();
  }
  // A separator left over, including one whose decimals were all cut, is removed, so the decimals
  // are carried by position alone.
  if (const std::size_t last = text.find_last_of(".,"); last != std::string::npos) text.erase(last, 1);
  // Zeros are inserted after a leading "-", so the sign stays in front.
  const std::size_t pad_at = !text.empty() && text[0] == '-' ? 1 : 0;
  const auto width = static_cast<std::size_t>(size);
  while (text.size() < width) text.insert(pad_at, 1, '0');
  while (text.size() > width && text.size() > pad_at) text.erase(pad_at, 1);
  return text.substr(0, width);
}

// Two decimal digits as a number, or -1 when either is not a digit.
int Pair(std::string_view text, std::size_t at) {
  const char a = text[at];
  const char b = text[at + 1];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  return (a - '0') * 10 + (b - '0');
}

std::string Numbered(const std::string& name, int repetition, const char* with_number, const char* without) {
  return repetition > 0 ? grx::Format(with_number, name.c_str(), repetition) : grx::Format(without, name.c_str());
}

}  // namespace

bool IsNumericType(TQXFieldType type) { return type == ftInteger || type == ftFixed || type == ftFloat; }

// Non-numeric types return 0, which FixedWidthValue ignores for them.
int ValueDecimals(const TVornaField& field, int current_decimals) {
  switch (field.FieldType()) {
    case ftInteger: return 0;
    case ftFixed: return 2;
    case ftFloat: return field.Decimals() >= 0 ? field.Decimals() : current_decimals;
    default: return 0;
  }
}

std::string FixedWidthValue(std::string_view value, TQXFieldType type, int size, int decimals) {
  // A field without width adds nothing to the parameter string.
  if (size <= 0) return {};
  if (IsNumericType(type)) return FixedWidthNumber(value, size, decimals);
  return FixedWidth(value, static_cast<std::size_t>(size));
}

std::string FieldFixedWidth(const TVornaField& field, std::string_view value, int current_decimals) {
  return FixedWidthValue(value, field.FieldType(), field.Size(), ValueDecimals(field, current_decimals));
}

std::string ProposedNumber(const TVornaField& field, std::string_view digits, const TRegionalSettings& settings) {
  // The blank check keeps FormatImplied from turning blanks into "0" or "0.00".
  if (TrimBlanks(digits).empty()) return {};
  // Example: ftFixed digits "000012345" with "." give "123.45"; ftInteger and ftFloat keep all
  // digits before the point.
  return FormatImplied(digits, field.FieldType() == ftFixed ? 2 : 0, settings.decimal_separator);
}

std::string InitialEditText(const TVornaField& field, std::string_view proposed, int current_decimals,
                            const TRegionalSettings& settings) {
  const std::string_view text = TrimBlanks(proposed);
  const bool has_separator = text.find_first_of(".,") != std::string_view::npos;
  // A text that already holds a separator is in decimal form and is shown as it is.
  if (text.empty() || has_separator) return std::string(text);
  // The dialog shows a fixed-point value with the two decimals it sends, so that what is seen
  // is what the server gets.
  if (field.FieldType() == ftFixed) return FormatImplied(text, 2, settings.decimal_separator);
  // A negative current_decimals means no security is chosen, so the digits stay as given.
  if (field.FieldType() == ftFloat && current_decimals >= 0)
    return FormatImplied(text, current_decimals, settings.decimal_separator);
  return std::string(text);
}

std::optional<TDateTimeValue> ParseDateValue(std::string_view text) {
  // Characters after the eighth are ignored; the length check makes positions 4 to 7 exist before
  // Pair reads them.
  if (text.size() < 8) return std::nullopt;
  // ParseInteger admits leading blanks and a sign in the year part; a non-digit month or day
  // arrives as -1 and is left to IsValidDate.
  const std::optional<int> year = ParseInteger(text.substr(0, 4));
  const int month = Pair(text, 4);
  const int day = Pair(text, 6);
  if (!year || !IsValidDate(*year, month, day)) return std::nullopt;
  return TDateTimeValue{.year = *year, .month = month, .day = day};
}

std::optional<TDateTimeValue> ParseTimeValue(std::string_view text) {
  // Example: "093015" gives 9, 30 and 15; characters after the sixth are ignored.
  if (text.size() < 6) return std::nullopt;
  const int hour = Pair(text, 0);
  const int minute = Pair(text, 2);
  const int second = Pair(text, 4);
  if (!IsValidTime(hour, minute, second)) return std::nullopt;
  return TDateTimeValue{.hour = hour, .minute = minute, .second = second};
}

std::string DateValueText(const TDateTimeValue& value) {
  // The zero-padded widths match the positions ParseDateValue reads back.
  return grx::Format("%04d%02d%02d", value.year, value.month, value.day);
}

std::string TimeValueText(const TDateTimeValue& value) {
  return grx::Format("%02d%02d%02d", value.hour, value.minute, value.second);
}

std::string CheckValue(const TVornaField& field, bool checked) { return ChoiceValue(field, checked ? 1 : 0); }

std::string ChoiceValue(const TVornaField& field, int index) {
  return field.EnumType() != nullptr ? field.EnumType()->ConstantValue(index) : std::string();
}

bool InitiallyChecked(const TVornaField& field, std::string_view proposed) {
  // Only an index above 0 checks the box, so a proposed value at index 0 or at any lower index
  // leaves it unchecked.
  return field.EnumType() != nullptr && field.EnumType()->IndexOfValue(proposed) > 0;
}

int InitialChoice(const TVornaField& field, std::string_view proposed) {
  const int index = field.EnumType() != nullptr ? field.EnumType()->IndexOfValue(proposed) : -1;
  // A negative index, including the one used when there is no enum type, selects the first entry.
  return index >= 0 ? index : 0;
}

std::string PanelLabel(const TVornaField& field, int repetition) {
  return Numbered(field.DisplayName(), repetition, "%s [%d]:", "%s:");
}

std::string CheckBoxCaption(const TVornaField& field, int repetition) {
  return Numbered(field.DisplayName(), repetition, "%s [%d]", "%s");
}

std::string RadioGroupCaption(const TVornaField& field, int repetition) {
  return Numbered(field.DisplayName(), repetition, " %s [%d] ", " %s ");
}

std::string EditorHint(const TVornaField& field) {
  // Decimals of 0 or less omit the ".n" part, an empty enum type name omits the parentheses, and
  // CR LF puts the caption on its own line.
  std::string hint = std::string(FieldTypeName(field.FieldType())) + ": " + IntToText(field.Size());
  if (field.Decimals() > 0) hint += "." + IntToText(field.Decimals());
  if (!field.EnumTypeName().empty()) hint += " (" + field.EnumTypeName() + ")";
  hint += "\r\n" + field.Caption();
  return hint;
}

}  // namespace qx
