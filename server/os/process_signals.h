// Shutdown signals of the qxserver process. SIGINT and SIGTERM are blocked in every thread
// (construct this before starting any) and taken synchronously by WaitForShutdown, so no
// signal handler ever runs inside the server's code. SIGPIPE is ignored: a write to a closed
// connection must give an error, not end the process.
//
// Thread-safety: construct once in main before other threads exist; Wait from main only.
#pragma once

#include <string>

namespace qx {

class ShutdownSignals {
 public:
  ShutdownSignals();
  // Blocks until SIGINT or SIGTERM arrives; gives its number.
  int WaitForShutdown();
};

// Reads one line from standard input; when it is a terminal, without echoing it.
bool ReadSecretLine(std::string& line);

}  // namespace qx
