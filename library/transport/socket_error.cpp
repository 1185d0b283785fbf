/*
 * Turns a failed socket call into an ESocketError that carries the code, its trimmed system text
 * and the caller's context.
 */
#include "transport/socket_error.h"

#include "platform/format.h"
#include "platform/socket.h"

namespace grx {

int CheckSocketResult(int result, const std::string& context) {
  if (result != -1) return result;
  const int code = platform::LastSocketError();
  throw ESocketError(
      Format("WinSock error %d: '%s' in %s", code, SocketErrorText(code).c_str(), context.c_str()),
      code);
}

std::string SocketErrorText(int code) {
  std::string text(platform::SocketErrorMessage(code));
  // Bytes below '!' are spaces and control characters, so "Timed out.\r\n" becomes "Timed out".
  while (!text.empty() && (static_cast<unsigned char>(text.back()) < '!' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

}  // namespace grx
