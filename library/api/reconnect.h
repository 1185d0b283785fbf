// Reconnection inside a failing call: reopen the transport and log on again (message type 9),
// up to `attempts` times within the session's connect time, 5 seconds apart.
#pragma once

#include <cstdint>

#include "api/connection.h"

namespace grx {

bool Reconnect(TConnection& session, int32_t attempts);

// The pause before each reconnection attempt. Tests shorten it; the default is 5000 ms.
void SetReconnectPauseForTesting(uint32_t milliseconds);

}  // namespace grx
