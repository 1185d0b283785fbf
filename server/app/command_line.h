// The command line of qxserver: options into ServerOptions and the few things main does
// itself (help, hashing a password, which market and password files to load).
//
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/server.h"

namespace qx {

inline constexpr uint16_t kDefaultPlainPort = 7001;
inline constexpr uint16_t kDefaultAccessPointPort = 7002;

struct CommandLine {
  ServerOptions server;
  std::string market_file;     // empty: the built-in demo market
  std::string passwords_file;  // lines "USERID hash"
  bool verbose = false;
  bool help = false;
  std::optional<std::string> hash_password_user;  // --hash-password USERID
  uint32_t hash_iterations = 0;                   // 0: the default
};

// Throws std::invalid_argument with a text for the operator.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string HelpText();

}  // namespace qx
