// The text a table cell shows for a raw field value: enumerated constants by their texts,
// codes by names from the reference caches, numbers with their implied decimals and grouped
// thousands, dates and times in the regional formats. Cells are formatted only when drawn.
// Pure functions of their arguments; thread-safe as long as the caches do not change.
#pragma once

#include <string>
#include <string_view>

#include "model/reference_caches.h"
#include "model/regional_settings.h"
#include "model/vorna_field.h"

namespace qx {

// How codes are shown: the display mode the user switches in the main window.
enum class TIdViewMode : int {
  kIdentifiers = 0,        // codes only
  kNames = 1,              // names from the reference data, codes where none is known
  kIdentifiersAndNames = 2,  // "code (name)"
};

inline constexpr std::string_view kCellError = "#error!";

std::string FormatCell(std::string_view raw, const TVornaField& field, int row_decimals, TIdViewMode mode,
                       const TReferenceCaches& caches, const TRegionalSettings& settings);

// "yyyymmdd" as a short date; empty for a zero or empty text; "#error!" for a text that is
// too short or not a valid date (30 December 1899, day 0 of the day count, included).
std::string FormatDateCell(std::string_view text, const TRegionalSettings& settings);
// "hhnnss" as a long time; empty for a zero or empty text; "#error!" when not a valid time.
std::string FormatTimeCell(std::string_view text, const TRegionalSettings& settings);

}  // namespace qx
