// The qxserver program run by a test: started in a folder of the test with its arguments,
// standard output read until every listener has printed its line, standard error kept in a
// file of that folder. Stop sends SIGTERM and gives the exit status.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qx::testing {

class ServerProcess {
 public:
  // Starts the program and waits for `listeners` listening lines. Throws when the program ends
  // before it printed them (its standard error is in the exception's text).
  ServerProcess(const std::string& folder, const std::vector<std::string>& args, int listeners);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  uint16_t PlainPort() const { return plain_port_; }
  uint16_t AccessPointPort() const { return ap_port_; }
  const std::vector<std::string>& Lines() const { return lines_; }
  // What the first listening line of this kind ("pipe", "serial", ...) names; empty when
  // there is none.
  std::string Listening(const std::string& kind) const;
  std::string StderrPath() const { return stderr_path_; }

  // SIGTERM, then waits; gives the exit status (or 128 + signal).
  int Stop();

 private:
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string stderr_path_;
  std::vector<std::string> lines_;
  uint16_t plain_port_ = 0;
  uint16_t ap_port_ = 0;
};

// Runs the program to its end with these arguments and standard input; gives the exit status
// and standard output.
std::pair<int, std::string> RunServerProgram(const std::vector<std::string>& args, const std::string& input);

}  // namespace qx::testing
