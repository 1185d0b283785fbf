// TClientSettings: the desktop client's own settings file: the display mode of codes, the last
// file downloaded, and the parameters last used for every table and transaction of every
// interface (section "ifc_<interface>", keys "tbl_<table>" and "trn_<transaction>").
//
// Missing files, sections and keys read as their defaults; failed writes are not reported
// (the settings are a convenience, never a reason to interrupt the user).
// Thread-safe as IniFile is: every call reads or replaces the file on its own.
#pragma once

#include <string>
#include <string_view>

#include "platform/ini_file.h"

namespace qx {

inline constexpr int kDefaultIdViewMode = 1;
inline constexpr std::string_view kDefaultGetExtData = "DataSet\\FileName";

class TClientSettings {
 public:
  explicit TClientSettings(std::string path) : file_(std::move(path)) {}
  const std::string& Path() const { return file_.Path(); }

  // 0 identifiers, 1 names, 2 both; anything else reads as 1.
  int ReadIdViewMode() const;
  void WriteIdViewMode(int mode);

  // The last data-set and file name of a download.
  std::string ReadGetExtData() const;
  void WriteGetExtData(std::string_view text);

  // The parameter string last used for a table (or a transaction) of an interface; empty
  // when there is none. Stored escaped and quoted, so blanks and control characters survive.
  std::string ReadLastParams(std::string_view iface_name, std::string_view object_name, bool is_table) const;
  void SaveLastParams(std::string_view iface_name, std::string_view object_name, bool is_table,
                      std::string_view params);

  static std::string IfaceSection(std::string_view iface_name);
  static std::string ObjectKey(std::string_view object_name, bool is_table);

 private:
  void WriteQuietly(std::string_view section, std::string_view key, std::string_view value);

  grx::platform::IniFile file_;
};

}  // namespace qx
