/*
 * Runs one library session and its reference data. ReadReferenceTable opens a table, copies its
 * rows out of the result block and closes it through TTableCloser. LoadSecurities and
 * LoadFirmsUsersBoards build the code-to-name caches from those copies. CheckConnection marks the
 * session Broken after a call shows the connection is gone, which makes later reads stop early.
 * The destructor closes the system-time table and disconnects.
 */
#include "model/grx_connect.h"

#include <cstring>
#include <map>
#include <optional>

#include "model/block_reader.h"
#include "model/number_text.h"
#include "model/text_case.h"
#include "platform/format.h"

namespace qx {

namespace {

// The complete flag as the client passes it: all bits set for true.
constexpr int32_t kCompleteTrue = -1;

// This is the status-line text shown when a reference table is missing or the session is broken.
std::string Warning(const char* table) { return grx::Format("Warning: Can't find %s tables", table); }

// A value that does not parse as an integer stops the whole load with an error naming the table.
int DecimalsOf(std::string_view raw, const TReferenceTable& table) {
  const std::optional<int> value = ParseInteger(raw);
  if (!value) {
    const std::string text(raw);
    throw EReferenceError(grx::Format("Invalid DECIMALS value '%s' in %s table", text.c_str(), table.Name().c_str()));
  }
  return *value;
}

// The names are copied because the views point into table rows that die with their table.
std::string Trimmed(std::string_view raw) { return std::string(TrimControls(raw)); }

// Closes an opened table when the reading ends, however it ends.
class TTableCloser {
 public:
  // The closer is built only after a successful open. Its destructor closes the table on every way
  // out of the read, including an exception from ReadRow. Copying is deleted so the table is
  // closed once.
  TTableCloser(const GRXApi& api, int32_t session, int32_t table) : api_(api), session_(session), table_(table) {}
  ~TTableCloser() { api_.GRXCloseTable(session_, table_); }
  TTableCloser(const TTableCloser&) = delete;
  TTableCloser& operator=(const TTableCloser&) = delete;

 private:
  const GRXApi& api_;
  int32_t session_;
  int32_t table_;
};

}  // namespace

TGRXConnect::TGRXConnect(GRXApi& api, TSessionHost& host) : api_(api), host_(host) {}

TGRXConnect::~TGRXConnect() {
  // A session that never got a handle has nothing to close or disconnect.
  if (SessionHandle < 0) return;
  // A report shown from here must not let an exception out of a destructor.
  try {
    if (SysTimeTable >= 0) {
      const int32_t table = SysTimeTable;
      // The field is cleared before the close call, so the session shows no table even if the call
      // throws.
      SysTimeTable = -1;
      api_.GRXCloseTable(SessionHandle, table);
    }
    host_.SetStatusText(std::nullopt);
    const int32_t code = api_.GRXDisconnect(SessionHandle);
    // No disconnect failure is reported for a session already known to be broken.
    if (code < 0 && !Broken) host_.ShowReport(ReportError(api_, SessionName, code, "", "GRXDisconnect"));
  } catch (...) {
  }
  // The handle is cleared even when an exception was swallowed.
  SessionHandle = -1;
}

std::unique_ptr<TReferenceTable> TGRXConnect::ReadReferenceTable(std::string_view name, std::string_view warning) {
  // Without an interface model the table counts as missing.
  const TVornaMessage* table = Iface ? Iface->Tables().FindItem(name) : nullptr;
  if (table == nullptr || Broken) {
    if (!warning.empty()) host_.SetStatusText(warning);
    return nullptr;
  }
  // The parameter text: blanks as wide as the table's input fields.
  const std::string params(static_cast<std::size_t>(table->InputFields().RecordSize()), ' ');
  void* result = nullptr;
  const int32_t handle = api_.GRXOpenTable(SessionHandle, table->Name().c_str(), params.c_str(),
                                           CompleteRefs ? kCompleteTrue : 0, &result);
  if (handle < 0) {
    // CheckConnection runs first so that Broken is set before the report is shown. The result
    // block may still carry the server's text.
    CheckConnection(handle);
    host_.ShowReport(ReportError(api_, "", handle, ServerMessage(handle, result),
                                 "GRXOpenTable(" + std::string(name) + ")"));
    return nullptr;
  }
  const TTableCloser closer(api_, SessionHandle, handle);
  auto loaded = std::make_unique<TReferenceTable>(*table, &Securities);
  // A successful open with no result block gives an empty table.
  if (result == nullptr) return loaded;
  int32_t size = 0;
  std::memcpy(&size, result, 4);
  // The rows are copied before the table is closed, which ends the block's life.
  const std::size_t length = size > 0 ? static_cast<std::size_t>(size) : 0;
  TBlockReader reader(std::string_view(static_cast<const char*>(result) + 4, length), table->Name());
  // The block holds the table handle, then the row count, then that many rows.
  reader.ReadInt32();  // the table handle
  const int32_t rows = reader.ReadInt32();
  for (int32_t i = 0; i < rows; ++i) loaded->Rows().ReadRow(reader);
  return loaded;
}

void TGRXConnect::LoadSecurities() {
  // The caches are cleared first, so an exception later leaves only the securities filed before
  // it.
  Securities.Clear();
  SecNames.Clear();

  // Decimals by security type, when the securities name their type instead of their decimals.
  std::optional<std::map<std::string, int, TLessIgnoreCase>> type_decimals;
  // The FOSECTYPES read passes an empty warning, so a missing table sets no status text. If the
  // open fails, type_decimals stays empty and the check below raises only when DECIMALS is also
  // missing.
  if (Iface && Iface->Tables().Find("FOSECTYPES") >= 0 && !Broken) {
    if (const auto types = ReadReferenceTable("FOSECTYPES", "")) {
      const int id = types->MandatoryColumn("FOSECTYPEID");
      const int decimals = types->MandatoryColumn("DECIMALS");
      type_decimals.emplace();
      for (std::size_t row = 0; row < types->Count(); ++row)
        type_decimals->emplace(std::string(types->Value(row, id)), DecimalsOf(types->Value(row, decimals), *types));
    }
  }

  const auto table = ReadReferenceTable("SECURITIES", Warning("SECURITIES"));
  if (!table) return;
  const int board = table->MandatoryColumn("SECBOARD");
  const int code = table->MandatoryColumn("SECCODE");
  const int name = table->ColumnOr("SHORTNAME", "SECNAME");
  const int decimals = table->Column("DECIMALS");
  // FOSECTYPEID is required only when there is no DECIMALS column.
  const int type = decimals < 0 ? table->MandatoryColumn("FOSECTYPEID") : -1;
  // Without decimals a price cannot be shown or entered rightly; filing the securities with a
  // guess would make the order dialog send wrong prices, so nothing is filed.
  if (decimals < 0 && !type_decimals) throw EReferenceError(std::string(kNoDecimalsSource));

  for (std::size_t row = 0; row < table->Count(); ++row) {
    TSecProp prop;
    const std::string_view sec_code = table->Value(row, code);
    // The key joins the raw board and security codes. Example: "TQBR" and "SBER" give "TQBRSBER".
    prop.Key = std::string(table->Value(row, board)) + std::string(sec_code);
    prop.Name = Trimmed(table->Value(row, name));
    // A blank name falls back to the key.
    if (prop.Name.empty()) prop.Name = prop.Key;
    if (decimals >= 0) {
      prop.Decimals = DecimalsOf(table->Value(row, decimals), *table);
    } else {
      const std::string sec_type(table->Value(row, type));
      // The raw type value is looked up untrimmed, so it must match the FOSECTYPES id exactly
      // apart from letter case.
      const auto found = type_decimals->find(sec_type);
      if (found == type_decimals->end())
        throw EReferenceError(grx::Format("Invalid FO security type: '%s'", sec_type.c_str()));
      prop.Decimals = found->second;
    }
    // The name is copied before prop is moved into the cache.
    const std::string short_name = prop.Name;
    std::string key = prop.Key;
    Securities.Add(std::move(key), std::move(prop));
    // SecNames is keyed by the security code alone, without the board.
    SecNames.Add(std::string(sec_code), TFirmProp{short_name});
  }
}

void TGRXConnect::LoadFirmsUsersBoards() {
  Firms.Clear();
  Users.Clear();
  Boards.Clear();

  // Each table is read on its own, so a missing one leaves only its own cache empty.
  if (const auto firms = ReadReferenceTable("FIRMS", Warning("FIRMS"))) {
    const int code = firms->ColumnOr("FIRMID", "ID");
    const int name = firms->ColumnOr("FIRMNAME", "NAME");
    for (std::size_t row = 0; row < firms->Count(); ++row)
      Firms.Add(std::string(firms->Value(row, code)), TFirmProp{Trimmed(firms->Value(row, name))});
  }

  if (const auto users = ReadReferenceTable("USERS", Warning("USERS"))) {
    const int code = users->ColumnOr("USERID", "ID");
    const int firm = users->MandatoryColumn("FIRMID");
    const int name = users->ColumnOr("USERNAME", "NAME");
    for (std::size_t row = 0; row < users->Count(); ++row) {
      TUserProp prop;
      prop.Name = Trimmed(users->Value(row, name));
      prop.FirmCode = std::string(users->Value(row, firm));
      // Users are read after Firms so their firm names can be found. An empty or unknown firm code
      // leaves FirmName empty.
      if (!prop.FirmCode.empty())
        if (const TFirmProp* found = Firms.Find(prop.FirmCode)) prop.FirmName = found->Name;
      Users.Add(std::string(users->Value(row, code)), std::move(prop));
    }
  }

  if (const auto boards = ReadReferenceTable("BOARDS", Warning("BOARDS"))) {
    const int code = boards->ColumnOr("BOARDID", "ID");
    const int name = boards->ColumnOr("BOARDNAME", "NAME");
    for (std::size_t row = 0; row < boards->Count(); ++row)
      Boards.Add(std::string(boards->Value(row, code)), TFirmProp{Trimmed(boards->Value(row, name))});
  }
}

void TGRXConnect::OpenSysTime() {
  if (!Iface) return;
  const TVornaMessage* table = Iface->Tables().FindItem("SYSTIME");
  if (table == nullptr) table = Iface->Tables().FindItem("QXSYSTIME");
  if (table == nullptr) return;
  void* result = nullptr;
  // The table is opened with empty parameters and the complete flag off, and its result block is
  // not read.
  const int32_t handle = api_.GRXOpenTable(SessionHandle, table->Name().c_str(), "", 0, &result);
  // A failed open is neither reported nor passed to CheckConnection, and any negative handle is
  // stored as -1.
  SysTimeTable = handle >= 0 ? handle : -1;
}

bool TGRXConnect::CheckConnection(int32_t code) {
  bool usable;
  // When the library offers a status call, the returned code is ignored. Otherwise codes of 0 or
  // more and the two server-answer codes keep the session usable.
  if (api_.Offers(ofConnectionStatus))
    usable = api_.GRXConnectionStatus(SessionHandle) == 0;
  else
    usable = code >= 0 || code == GRX_E_SERVER || code == GRX_E_TRANS_REJECTED;
  if (!usable) {
    // Nothing here ever clears Broken once it is set.
    Broken = true;
    host_.RedrawSelector();
  }
  return usable;
}

}  // namespace qx
