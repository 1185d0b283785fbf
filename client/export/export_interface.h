// ExportInterface: the interface of a session as one HTML document for people who write
// programs against the server: a contents list, the enumerated types with their constants,
// the tables and the transactions with their fields, and a footnote. Windows-1251 bytes.
// Reads the model only; thread-safe as far as the model is.
#pragma once

#include <filesystem>
#include <ostream>

#include "model/regional_settings.h"
#include "model/vorna_iface.h"

namespace qx {

// Writes the document into the file (created or overwritten). `created` is the local date
// and time shown in the footer, in the regional short date and long time formats. Raises
// EHtmlWriteError when the file cannot be created or written; a partly written file stays.
void ExportInterface(const TVornaIface& iface, const std::filesystem::path& file_name,
                     const TDateTimeValue& created, const TRegionalSettings& settings);
void ExportInterface(const TVornaIface& iface, std::ostream& out, const TDateTimeValue& created,
                     const TRegionalSettings& settings);

}  // namespace qx
