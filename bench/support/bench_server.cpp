/*
 * Starts one qxserver process on first use and builds the texts the benchmarks send to it.
 * Server() creates the RunningServer exactly once under std::call_once, and its members are built
 * in declaration order, so the temporary folder and both ScopedEnv members exist before the
 * process member is constructed. ServerPort and PlainParams both go through Server(), so whichever
 * runs first starts the server; LimitOrder only formats fixed-width fields and needs no server.
 */
#include "support/bench_server.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "support/server_process.h"
#include "testing/temp_dir.h"

namespace grx::bench {

namespace {

struct RunningServer {
  grx::testing::TempDir folder;
  grx::testing::ScopedEnv log_dir{"GRXLINK_LOG_DIR", folder.Path()};
  grx::testing::ScopedEnv clock{"GRXLINK_CLOCK_READONLY", "1"};
  qx::testing::ServerProcess process{folder.Path(), {"--listen", "127.0.0.1:0"}, 1};
};

RunningServer& Server() {
  static std::once_flag once;
  // A function-local static, so the server object is destroyed at program exit, its members in
  // reverse order: the process first, then the environment settings, then the folder.
  static std::unique_ptr<RunningServer> server;
  std::call_once(once, [] { server = std::make_unique<RunningServer>(); });
  return *server;
}

// Cuts to `width` or pads with spaces: ("PEQB", 4) gives "PEQB" and ("BENCH", 20) gives "BENCH"
// and fifteen spaces.
std::string Padded(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// Ten zero-padded digits, 4530 giving "0000004530"; a value needing more than ten characters gives
// a longer field.
std::string Number(int64_t value) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%010lld", static_cast<long long>(value));
  return digits;
}

}  // namespace

uint16_t ServerPort() { return Server().process.PlainPort(); }

std::string PlainParams() {
  return "HOST=127.0.0.1:" + std::to_string(ServerPort()) + "\nSERVICE=qx\nSYNCTIME=0\n";
}

// Widths 12 + 1 + 3 + 4 + 12 + 10 + 10 + 10 + 20 + 12 add up to the 94 characters; "LS " fills
// MKTLIMIT, SPLITFLAG and IMMCANCEL, and HIDDEN is 0 and QUANTITY 1.
std::string LimitOrder(const std::string& board, const std::string& code, char side, int64_t price) {
  // ACCOUNT, BUYSELL, MKTLIMIT, SPLITFLAG, IMMCANCEL, SECBOARD, SECCODE, PRICE, HIDDEN,
  // QUANTITY, BROKERREF, EXTREF.
  return Padded("L01-00000F00", 12) + side + "LS " + Padded(board, 4) + Padded(code, 12) + Number(price) +
         Number(0) + Number(1) + Padded("BENCH", 20) + Padded("", 12);
}

}  // namespace grx::bench
