/*
 * Maps the client's settings onto an IniFile. General values live in section "General", and the
 * last parameters live per interface under keys built by IfaceSection and ObjectKey. Every write
 * goes through WriteQuietly, which discards EIniFileError. Reads fall back to defaults: a missing
 * or non-numeric mode, or one outside 0 to 2, reads as 1.
 */
#include "model/client_settings.h"

#include "model/base_routines.h"
#include "model/param_escaping.h"

namespace qx {

namespace {

constexpr std::string_view kGeneral = "General";

}  // namespace

std::string TClientSettings::IfaceSection(std::string_view iface_name) { return "ifc_" + std::string(iface_name); }

// Table "ORDERS" gives "tbl_ORDERS"; a transaction with that name gives "trn_ORDERS".
std::string TClientSettings::ObjectKey(std::string_view object_name, bool is_table) {
  return (is_table ? "tbl_" : "trn_") + std::string(object_name);
}

void TClientSettings::WriteQuietly(std::string_view section, std::string_view key, std::string_view value) {
  try {
    file_.WriteString(section, key, value);
  } catch (const grx::platform::EIniFileError&) {
  }
}

int TClientSettings::ReadIdViewMode() const {
  const int mode = TextToIntDef(file_.ReadString(kGeneral, "IdViewMode", ""), kDefaultIdViewMode);
  return mode >= 0 && mode <= 2 ? mode : kDefaultIdViewMode;
}

void TClientSettings::WriteIdViewMode(int mode) { WriteQuietly(kGeneral, "IdViewMode", IntToText(mode)); }

std::string TClientSettings::ReadGetExtData() const {
  return file_.ReadString(kGeneral, "GetExtData", kDefaultGetExtData);
}

void TClientSettings::WriteGetExtData(std::string_view text) { WriteQuietly(kGeneral, "GetExtData", text); }

std::string TClientSettings::ReadLastParams(std::string_view iface_name, std::string_view object_name,
                                            bool is_table) const {
  // The value as written, quotes included: the quotes are taken off here together with the
  // doubling of inner ones, which a plain read would leave doubled.
  const std::string key = ObjectKey(object_name, is_table);
  for (const grx::platform::IniEntry& entry : file_.ReadSection(IfaceSection(iface_name)))
    if (grx::platform::SameName1251(entry.key, key)) return ParamsFromStored(entry.value);
  return {};
}

void TClientSettings::SaveLastParams(std::string_view iface_name, std::string_view object_name, bool is_table,
                                     std::string_view params) {
  // StoredParams escapes and quotes the text, and ParamsFromStored in ReadLastParams reverses
  // this.
  WriteQuietly(IfaceSection(iface_name), ObjectKey(object_name, is_table), StoredParams(params));
}

}  // namespace qx
