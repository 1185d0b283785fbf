// ESocketError, the exception family of the TCP transport, and the two helpers that turn a
// failed socket call into one.
//
// A socket failure carries the Windows socket code (10060 for a time-out) in its help
// context: the session tells a read time-out from a broken connection by that code alone.
// Thread-safety: the functions read the calling thread's last socket error and may run on
// any thread.
#pragma once

#include <string>

#include "platform/exception.h"

namespace grx {

class ESocketError : public Exception {
 public:
  using Exception::Exception;
};

// The result unchanged, unless it is -1 (a failed socket call): then raises ESocketError
// "WinSock error %d: '%s' in %s" with the thread's last socket error, its text and the
// context, and that code as help context.
int CheckSocketResult(int result, const std::string& context);

// The text for a socket code, with trailing blanks, control characters and full stops
// removed; empty when the code has no text.
std::string SocketErrorText(int code);

}  // namespace grx
