// Snapshots: the refresh state of a session's tables as opaque bytes. Access-point sessions
// build and restore them from their cookies; other sessions carry the server's bytes.
#include "api/error_codes.h"
#include "api/exchange.h"
#include "api/message_buffer.h"
#include "api/request_log.h"
#include "api/session_calls.h"
#include "api/snapshot_reader.h"
#include "platform/format.h"

namespace grx {

int32_t GetSnapshot(TConnection& session, void** data, int32_t* length) {
  int32_t code = kOk;
  if (!session.request.Empty()) {
    code = kRefreshPending;
  } else if (session.IsAccessPoint()) {
    TOutStream& out = session.request;
    out.WriteInt(session.cookies.Count());
    for (int32_t i = 0; i < session.cookies.Count(); ++i) {
      const TCookieRec& rec = session.cookies.Get(i);
      out.WriteInt(rec.Tag);
      out.WriteStr(rec.TableName);
      out.WriteStr(rec.Params);
    }
    *data = out.Memory();
    *length = static_cast<int32_t>(out.Position());
    out.Clear();  // the bytes stay in the builder's memory until the next request
  } else {
    code = Exchange(session, kMsgGetSnapshot, 0);
    if (code == kOk && !ReplyHoldsResultBlock(session)) code = kUnknownError;
    if (code == kOk) {
      *data = session.ReplyBuffer() + 4;
      *length = static_cast<int32_t>(GetLe32(session.ReplyBuffer()));
    }
  }
  LogResult(session, "GRXGetSnapshot", code);
  return code;
}

int32_t SetSnapshot(TConnection& session, const void* data, int32_t length, char* message) {
  const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data), static_cast<std::size_t>(length));
  int32_t code = kOk;
  if (!session.request.Empty()) {
    code = kRefreshPending;
  } else if (session.IsAccessPoint()) {
    session.cookies.Clear();
    SnapshotReader reader(bytes);
    try {
      const int32_t count = reader.ReadInt();
      for (int32_t i = 0; i < count; ++i) {
        const int32_t tag = reader.ReadInt();
        std::string table = reader.ReadString();
        std::string cookie = reader.ReadString();
        session.cookies.Append(table, cookie, tag);
      }
    } catch (const ESnapshotError& e) {
      // The records read so far stay; the caller learns why the rest is missing.
      CopyToMessageBuffer(message, e.what());
      session.Log(Format("GRXSetSnapshot: (%d) %s", kUnknownError, e.what()), true);
      return kUnknownError;
    }
  } else {
    session.request.Assign(bytes);
    code = Exchange(session, kMsgSetSnapshot, 0);
    if (code == kOk) {
      CopyToMessageBuffer(message, ResultBlockText(session));
      if (session.header[0] != 0) code = kServerError;
    }
  }
  LogResult(session, "GRXSetSnapshot", code);
  return code;
}

}  // namespace grx
