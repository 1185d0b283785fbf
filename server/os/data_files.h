// Files of the operating system that the server reads: data-set files for downloads, and the
// market and password files named on the command line. This is the one place of the server
// that opens files.
//
// Downloads are confined to the data root: a data-set name and a file name must each be one
// plain name (no "/", "\", NUL or control characters, not "." or ".."), and both are opened
// relative to the root without following symbolic links, so nothing outside the root is ever
// reached, whatever the names or links under it say.
//
// Thread-safety: functions without shared state; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

enum class DataFileError { kNone, kUnsafeName, kNotFound, kLink, kNotRegular, kTooLarge, kUnreadable };

struct DataFileResult {
  DataFileError error = DataFileError::kNone;
  std::vector<uint8_t> bytes;
};

bool IsSafeName(std::string_view name);

DataFileResult ReadDataSetFile(const std::string& root, std::string_view dataset, std::string_view file,
                               std::size_t max_bytes);

// The whole file, or nothing with error set to a text for the operator.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string& error);

}  // namespace qx
