/*
 * FormatCell chooses a formatter per field. An enumeration type takes precedence over the field
 * type. Char fields may be replaced by names from the reference caches, depending on the view
 * mode. Numbers get implied decimals and grouped thousands, and dates and times are read from
 * fixed digit positions. Any result that IsZeroOrEmpty accepts comes back empty.
 */
#include "model/cell_format.h"

#include "model/number_text.h"
#include "model/vorna_enum_type.h"

namespace qx {

namespace {

// Two characters c1 c2 as 10*(c1-'0') + (c2-'0'); other characters are not rejected here,
// they make the value fall outside the valid range.
int PairValue(std::string_view text, std::size_t at) { return 10 * (text[at] - '0') + (text[at + 1] - '0'); }

// The name of a code from the cache its kind names; an unknown code stays the raw value.
std::string CodeName(std::string_view raw, TRefKind kind, const TReferenceCaches& caches) {
  // Boards, securities and firms are all TFirmProps caches. A null cache counts as a miss.
  const auto name_in = [raw](const TFirmProps* cache) -> const std::string* {
    const TFirmProp* entry = cache == nullptr ? nullptr : cache->Find(raw);
    return entry == nullptr ? nullptr : &entry->Name;
  };
  const TUserProp* user = nullptr;
  const std::string* name = nullptr;
  switch (kind) {
    case rkBoard: name = name_in(caches.Boards); break;
    case rkSecurity: name = name_in(caches.SecNames); break;
    case rkFirm: name = name_in(caches.Firms); break;
    case rkUser:
    case rkUserOrFirm:
      // A known user shows as "name, firm name". Otherwise rkUserOrFirm tries the firms cache, and
      // rkUser keeps the raw code.
      user = caches.Users == nullptr ? nullptr : caches.Users->Find(raw);
      if (user != nullptr) return user->Name + ", " + user->FirmName;
      if (kind == rkUserOrFirm) name = name_in(caches.Firms);
      break;
    default: break;
  }
  return name != nullptr ? *name : std::string(raw);
}

std::string FormatCharCell(std::string_view raw, const TVornaField& field, TIdViewMode mode,
                           const TReferenceCaches& caches) {
  const std::string trimmed(TrimControls(raw));
  // The identifier mode, or a field with no reference kind, shows the trimmed code. The names mode
  // shows the looked-up name alone, or the raw value when none is found.
  if (mode == TIdViewMode::kIdentifiers || field.RefKind() == rkNone) return trimmed;
  const std::string name = CodeName(raw, field.RefKind(), caches);
  if (mode == TIdViewMode::kIdentifiersAndNames) return trimmed + " (" + name + ")";
  return name;
}

}  // namespace

std::string FormatDateCell(std::string_view text, const TRegionalSettings& settings) {
  if (IsZeroOrEmpty(text)) return {};
  // Eight characters are needed because PairValue reads up to index 7.
  if (text.size() < 8) return std::string(kCellError);
  const std::optional<int> year = ParseInteger(text.substr(0, 4));
  const int month = PairValue(text, 4);
  const int day = PairValue(text, 6);
  // "20040201" gives year 2004, month 2, day 1. A non-digit in the year fails ParseInteger, and
  // one in month or day pushes the pair out of range, so both give "#error!".
  if (!year || !IsValidDate(*year, month, day) || DayNumber(*year, month, day) == 0) return std::string(kCellError);
  return FormatDateText({.year = *year, .month = month, .day = day}, settings);
}

std::string FormatTimeCell(std::string_view text, const TRegionalSettings& settings) {
  if (IsZeroOrEmpty(text)) return {};
  if (text.size() < 6) return std::string(kCellError);
  // "093000" gives 9, 30 and 0.
  const int hour = PairValue(text, 0);
  const int minute = PairValue(text, 2);
  const int second = PairValue(text, 4);
  if (!IsValidTime(hour, minute, second)) return std::string(kCellError);
  return FormatTimeText({.hour = hour, .minute = minute, .second = second}, settings);
}

std::string FormatCell(std::string_view raw, const TVornaField& field, int row_decimals, TIdViewMode mode,
                       const TReferenceCaches& caches, const TRegionalSettings& settings) {
  std::string text;
  if (const TVornaEnumType* type = field.EnumType()) {
    text = type->ValueText(raw);
  } else {
    switch (field.FieldType()) {
      case ftChar: text = FormatCharCell(raw, field, mode, caches); break;
      case ftInteger:
        text = GroupThousands(FormatImplied(raw, 0, settings.decimal_separator), settings.thousands_separator);
        break;
      case ftFixed:  // tables always show two decimals, whatever the field's own
        text = GroupThousands(FormatImplied(raw, 2, settings.decimal_separator), settings.thousands_separator);
        break;
      case ftFloat:
        // Floats use the decimals the caller passes for the row, not a fixed count.
        text = GroupThousands(FormatImplied(raw, row_decimals, settings.decimal_separator),
                              settings.thousands_separator);
        break;
      case ftDate: text = FormatDateCell(TrimControls(raw), settings); break;
      case ftTime: text = FormatTimeCell(TrimControls(raw), settings); break;
      default: break;
    }
  }
  // A formatted text that counts as zero is shown as an empty cell.
  if (IsZeroOrEmpty(text)) return {};
  return text;
}

}  // namespace qx
