// Tables: opening, refresh entries, the refresh itself, closing; and the cookies that
// access-point sessions keep for their open tables.
#include "api/byte_reader.h"
#include "api/error_codes.h"
#include "api/exchange.h"
#include "api/named_request.h"
#include "api/request_log.h"
#include "api/session_calls.h"
#include "platform/format.h"

namespace grx {

namespace {

// The reply code a refresh must carry in session.header[0]. Any other code, 0 included, makes
// Refresh give kServerError.
constexpr uint32_t kRefreshOk = 254;
// The longest cookie that AddTable writes into a refresh entry as a short string.
constexpr std::size_t kMaxShortString = 255;

// The pending refresh entries of a plain session: handles in decimal, references in hex.
std::string PendingEntriesText(const TOutStream& request) {
  const auto body = request.Body();
  std::string out;
  // The body holds handle and reference pairs as AddTable writes them. Bytes for handle 3 and
  // reference 26 show as "3, 0x0000001A", and a trailing piece under 4 bytes is left out.
  for (std::size_t i = 0; i + 4 <= body.size(); i += 4) {
    if (!out.empty()) out += ", ";
    const uint32_t value = GetLe32(body.data() + i);
    if ((i / 4) % 2 == 0)
      out += std::to_string(static_cast<int32_t>(value));
    else
      out += Format("0x%08X", value);
  }
  return out;
}

// After the result block of a refresh reply: the cookie updates of an access-point session.
void ApplyCookieUpdates(TConnection& session) {
  ByteReader reader(session.ReplyBody());
  const int32_t block = reader.ReadInt();
  // The reply holds the result block's count, then the block, whose first word is the table count.
  // After that come the update count and, for each update, a cookie index and a short string.
  if (block < 4) return;  // no table count, so no tables
  const int32_t tables = reader.ReadInt();
  if (tables <= 0) return;
  // Four of the block's bytes were already read as the table count, so only the rest of the block
  // is skipped to reach the updates.
  reader.Skip(static_cast<std::size_t>(block) - 4);
  const int32_t count = reader.ReadInt();
  for (int32_t i = 0; i < count; ++i) {
    const int32_t index = reader.ReadInt();
    session.cookies.SetParams(index, reader.ReadShortStr());
  }
}

}  // namespace

int32_t OpenTable(TConnection& session, std::string_view name, std::string_view params, int32_t complete,
                  void** result) {
  if (session.log_level >= 2)
    session.LogFmt("GRXOpenTable(name=\"%.*s\", params=\"%.*s\")", static_cast<int>(name.size()), name.data(),
                   static_cast<int>(params.size()), params.data());
  const NamedRequest request{kMsgOpenTable, name, params, 0, complete != 0};
  void* reply = nullptr;
  const int32_t code = SendNamedRequest(session, request, &reply);
  if (code != kOk) {
    *result = reply;  // after -8 the caller finds the server's text there
    return code;
  }
  int32_t handle;
  try {
    ByteReader reader(session.ReplyBody());
    const int32_t block = reader.ReadInt();
    // The block must hold at least the 4-byte handle.
    if (block < 4) throw EProtocolError(Format("Malformed reply: table block of %d bytes", block));
    handle = reader.ReadInt();
    // An access-point session hands out its own handle from the cookie list. It writes that handle
    // over the server's handle, the word after the block count, so the caller's reply shows the
    // local handle.
    if (session.IsAccessPoint()) {
      reader.Skip(static_cast<std::size_t>(block) - 4);
      const uint8_t tag = reader.ReadByte();
      const std::string cookie = reader.ReadShortStr();
      handle = session.cookies.Add(std::string(name), cookie, tag);
      PutLe32(session.ReplyBuffer() + 4, static_cast<uint32_t>(handle));
    }
  } catch (const EProtocolError& e) {
    session.LogFmt("%s - %.*s('%.*s'): (%d) %s", MessageLogName(kMsgOpenTable), static_cast<int>(name.size()),
                   name.data(), static_cast<int>(params.size()), params.data(), kUnknownError, e.what());
    return kUnknownError;
  }
  *result = reply;
  if (session.log_level >= 2) session.LogFmt("\tGRXOpenTable returned table handle: %d", handle);
  // Success gives the table handle itself, not kOk.
  return handle;
}

int32_t AddTable(TConnection& session, int32_t table_handle, int32_t ref) {
  if (session.IsAccessPoint()) {
    // An access-point session refuses a handle its cookie list does not hold. A plain session
    // writes entries unchecked and leaves unknown handles to the server.
    if (!session.cookies.IsOpen(table_handle)) return kBadTableHandle;
    const TCookieRec& cookie = session.cookies.Get(table_handle);
    if (cookie.Params.size() > kMaxShortString) {
      // Only a restored snapshot can bring such a cookie; cutting it would send the server a
      // cookie it never issued, so the entry is refused.
      session.LogFmt("GRXAddTable: cookie of table %d is %zu bytes long, more than a refresh entry carries",
                     table_handle, cookie.Params.size());
      return kUnknownError;
    }
    // Each access-point entry is handle, reference, tag byte and cookie; a plain entry is only
    // handle and reference.
    session.request.WriteInt(table_handle);
    session.request.WriteInt(ref);
    session.request.WriteByte(static_cast<uint8_t>(cookie.Tag));
    session.request.WriteShortStr(cookie.Params);
    if (session.log_level >= 2)
      session.LogFmt("GRXAddTable(handle=%d, ref=0x%x, tbl=\"%s\", params=\"%s\")", table_handle,
                     static_cast<unsigned>(ref), cookie.TableName.c_str(), cookie.Params.c_str());
    return kOk;
  }
  session.request.WriteInt(table_handle);
  session.request.WriteInt(ref);
  if (session.log_level >= 2)
    session.LogFmt("GRXAddTable(handle=%d, ref=0x%x)", table_handle, static_cast<unsigned>(ref));
  return kOk;
}

int32_t Refresh(TConnection& session, void** result) {
  if (session.log_level >= 2) {
    if (session.IsAccessPoint())
      session.Log("\tGRXRefresh()");
    else
      session.LogFmt("\tGRXRefresh(%s)", PendingEntriesText(session.request).c_str());
  }
  // An empty request sends nothing and gives kRefreshEmpty.
  int32_t code = kRefreshEmpty;
  if (!session.request.Empty()) {
    // A -1 word closes the list of entries.
    session.request.WriteInt(-1);
    code = Exchange(session, kMsgRefresh, 0);
    if (code == kOk && !ReplyHoldsResultBlock(session)) code = kUnknownError;
    if (code == kOk) {
      *result = session.ReplyBuffer();
      if (session.header[0] != kRefreshOk) {
        code = kServerError;
      } else if (session.IsAccessPoint()) {
        try {
          ApplyCookieUpdates(session);
        } catch (const EProtocolError& e) {
          session.LogFmt("Malformed refresh reply: %s", e.what());
          *result = nullptr;
          code = kUnknownError;
        }
      }
    }
  }
  LogResult(session, "GRXRefresh", code);
  return code;
}

int32_t CloseTable(TConnection& session, int32_t table_handle) {
  if (session.log_level >= 2) session.LogFmt("GRXCloseTable(handle=%d)", table_handle);
  int32_t code;
  if (!session.request.Empty()) {
    // A close message would share the request builder with the pending refresh entries, so the
    // close is refused while entries wait.
    code = kRefreshPending;
  } else if (session.IsAccessPoint()) {
    // An access-point session closes the table locally, sends nothing, and gives the cookie list's
    // result.
    code = session.cookies.Remove(table_handle);
  } else {
    session.request.WriteInt(table_handle);
    code = Exchange(session, kMsgCloseTable, 0);
    // Any nonzero server code reads as a bad table handle.
    if (code == kOk && session.header[0] != 0) code = kBadTableHandle;
  }
  LogResult(session, "GRXCloseTable", code);
  return code;
}

}  // namespace grx
