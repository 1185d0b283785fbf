// TGRXConnect: the desktop client's object for one session with the library: the session
// handle, the interface model, the state flags the main window keeps, and the reference data
// that turns codes into names (securities with their decimals, firms, users, boards), read
// once after each logon from the server's reference tables. It also judges whether the
// session is still usable after a failed call (CheckConnection).
//
// Destroying a session that has a handle closes its system-time table and disconnects it.
//
// Not thread-safe: a session is used from the user-interface thread only. The binding and the
// host must outlive it; table windows and dialogs of the session must be closed before it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "binding/grx_api.h"
#include "model/reference_caches.h"
#include "model/reference_table.h"
#include "model/session_host.h"
#include "model/vorna_iface.h"

namespace qx {

// Status texts the main window shows while the reference data loads.
inline constexpr std::string_view kLoadingSecuritiesStatus = "Loading SECURITIES table...";
inline constexpr std::string_view kLoadingFirmsStatus = "Loading FIRMS table...";

// Raised when "SECURITIES" has no DECIMALS column and the decimals by security type could not
// be read (no "FOSECTYPES" table, a broken session, or its opening failed). The loading then
// ends before any security is filed: a guessed number of decimals would show prices wrongly
// and, worse, make the order dialog send them wrongly, while an empty cache leaves the codes
// in the cells and the typed digits as they are.
inline constexpr std::string_view kNoDecimalsSource =
    "Can't find decimals of SECURITIES: FOSECTYPES table was not loaded";

class TGRXConnect {
 public:
  // Empty caches and parameters, CompleteRefs on; the caller sets SessionHandle, Iface and
  // SessionName.
  TGRXConnect(GRXApi& api, TSessionHost& host);
  ~TGRXConnect();
  TGRXConnect(const TGRXConnect&) = delete;
  TGRXConnect& operator=(const TGRXConnect&) = delete;

  int32_t SessionHandle = -1;  // negative: none
  std::unique_ptr<TVornaIface> Iface;
  int32_t SysTimeTable = -1;  // the keep-alive table; negative: none
  std::string SessionName;    // caption of reports, part of window titles and settings sections
  TSecProps Securities;       // by board code followed by security code
  bool Broken = false;        // a call showed that the connection is gone
  bool LoggedOn = false;
  TFirmProps Firms;     // firm names by firm code
  TFirmProps Boards;    // board names by board code
  TFirmProps SecNames;  // security short names by security code (the first board's name)
  TUserProps Users;
  std::vector<std::string> Params;  // the connection parameter lines as the user gave them
  bool CompleteRefs = true;         // complete flag of the reference tables' opening

  // Fills Securities and SecNames from "SECURITIES", taking decimals from its DECIMALS column
  // or else by its FOSECTYPEID from "FOSECTYPES". A missing table or a broken session leaves
  // a warning in the status line; a failing open is reported. Raises EReferenceError when the
  // table lacks what is needed (a mandatory column, a valid DECIMALS value, a known security
  // type, any source of decimals: kNoDecimalsSource), keeping what was filed before it, and
  // EBlockFormat for a malformed block. The tables opened are closed in every case.
  void LoadSecurities();
  // Fills Firms, then Users (with their firms' names), then Boards, as LoadSecurities.
  void LoadFirmsUsersBoards();
  // Opens "SYSTIME", else "QXSYSTIME", for the keep-alive; SysTimeTable stays -1 when there is
  // neither or the opening fails.
  void OpenSysTime();

  // Whether the session stays usable after a call that returned `code`: by the library's
  // GRXConnectionStatus when it offers one, else by the code (0 or more, -8 and -18 keep the
  // connection). An unusable session is marked Broken and the selector is redrawn.
  bool CheckConnection(int32_t code);

  // The caches table cells take names from.
  TReferenceCaches Caches() const { return {&Boards, &SecNames, &Firms, &Users}; }

  GRXApi& Api() const { return api_; }
  TSessionHost& Host() const { return host_; }

 private:
  // Reads the table completely and closes it; nullptr when the interface lacks it or the
  // session is broken (with `warning` in the status line unless it is empty) or when the
  // opening failed (reported).
  std::unique_ptr<TReferenceTable> ReadReferenceTable(std::string_view name, std::string_view warning);

  GRXApi& api_;
  TSessionHost& host_;
};

}  // namespace qx
