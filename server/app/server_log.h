// ServerLog: the server's own log, one line per event ("[date time] text"), written to a
// stream (standard error by default). It records connections, logons, refusals and faults,
// never a password or a logon text. Requests are logged only when verbose.
//
// Thread-safety: whole lines are serialised by a mutex; any thread.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace qx {

class ServerLog {
 public:
  explicit ServerLog(std::FILE* out = stderr, bool verbose = false) : out_(out), verbose_(verbose) {}

  void Info(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Verbose(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool IsVerbose() const { return verbose_; }

 private:
  void Write(const std::string& text);

  std::FILE* out_;
  bool verbose_;
  std::mutex mutex_;
};

}  // namespace qx
