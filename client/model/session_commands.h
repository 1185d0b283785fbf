// The texts and small decisions of the session commands: downloading a file (the data-set and
// file name typed as one text), the library version, snapshots. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qx {

struct TDataSetFile {
  std::string DataSet;
  std::string FileName;

  friend bool operator==(const TDataSetFile&, const TDataSetFile&) = default;
};

// Split at the last of the delimiters "\/:?@,." (so "DATA.FILE.TXT" is the file "TXT" of the
// data set "DATA.FILE"); nullopt when the text has none.
std::optional<TDataSetFile> SplitDataSetFile(std::string_view text);

extern const std::string_view kDownloadCaption;      // "Загрузка файла из ТС"
extern const std::string_view kDownloadPrompt;       // "Введите имя набора данных и файла:"
extern const std::string_view kWrongDataSetName;     // "Вы неверно задали имя набора данных\файла"
inline constexpr std::string_view kSnapshotFileName = "Snapshot.bin";
inline constexpr std::string_view kSnapshotSaved = "Snapshot saved in \".\\Snapshot.bin\"";
inline constexpr std::string_view kNotImplemented = "Not implemented";

// "Версия используемой библиотеки GRXLINK.DLL:" and the version after a blank line.
std::string LibraryVersionText(std::string_view version);

}  // namespace qx
