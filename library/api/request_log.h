// The error line that a request writes when it ends with a result other than 0.
#pragma once

#include <cstdint>
#include <string>

#include "api/connection.h"

namespace grx {

// "%s: (%d) %s" with the operation's log name, the result and a text: the server's text when
// the result is -8 and the reply holds a non-empty result block, else the code's text.
// Flushed. Nothing is written for result 0.
void LogResult(TConnection& session, const std::string& operation, int32_t result);

// Checks that the reply body holds a whole result block (count and that many bytes); gives
// false and logs the fault when the count claims more than arrived.
bool ReplyHoldsResultBlock(TConnection& session);

}  // namespace grx
