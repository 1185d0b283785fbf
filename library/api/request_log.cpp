/*
 * Writes the flushed error line of a failed request, and checks that a reply's result block fits
 * inside the body before callers read it.
 */
#include "api/request_log.h"

#include "api/byte_reader.h"
#include "api/error_codes.h"
#include "api/exchange.h"
#include "platform/format.h"

namespace grx {

void LogResult(TConnection& session, const std::string& operation, int32_t result) {
  if (result == kOk) return;
  std::string text;
  if (result == kServerError) text = ResultBlockText(session);
  if (text.empty()) text = std::string(ErrorText(result));
  session.Log(Format("%s: (%d) %s", operation.c_str(), result, text.c_str()), true);
}

bool ReplyHoldsResultBlock(TConnection& session) {
  const auto body = session.ReplyBody();
  if (body.empty()) return true;  // read as an empty result block
  ByteReader reader(body);
  try {
    const int32_t n = reader.ReadInt();
    // The count covers the bytes after itself. A negative count, or one larger than what is left,
    // is logged as malformed.
    if (n >= 0 && static_cast<std::size_t>(n) <= reader.Left()) return true;
    session.LogFmt("Malformed reply: result block of %d bytes in a body of %zu bytes", n, body.size());
  } catch (const EProtocolError& e) {
    session.LogFmt("Malformed reply: %s", e.what());
  }
  return false;
}

}  // namespace grx
