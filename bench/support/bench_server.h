// The qxserver program for a benchmark run: one process with the built-in demo market on an
// ephemeral loopback port, in a temporary folder that also takes the client library's session
// logs. Started on first use, stopped when the program ends.
#pragma once

#include <cstdint>
#include <string>

namespace grx::bench {

// The plain-TCP port of the running server (started by the first call).
uint16_t ServerPort();

// Connection parameters of a plain session with that server; SYNCTIME=0 leaves the clock.
std::string PlainParams();

// The 94 characters of a limit ORDER of one lot in the demo market.
std::string LimitOrder(const std::string& board, const std::string& code, char side, int64_t price);

}  // namespace grx::bench
