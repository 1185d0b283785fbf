// A qxserver program serving pipe and serial sessions for one test: its pipe folder and the
// client library's logs are in the test's temporary folder, and the library's parameter
// strings for both kinds of session (SYNCTIME=0: tests never touch the machine's clock).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/e2e_fixture.h"

namespace qx::testing {

class LinkSessionTest : public ServerTest {
 protected:
  // Starts qxserver with exactly these arguments; `listeners` is how many listening lines
  // they make it print.
  void StartWith(const std::vector<std::string>& args, int listeners) {
    server_ = std::make_unique<ServerProcess>(dir_.Path(), args, listeners);
  }

  static std::string PipeParams(const std::string& name, const std::string& extra = "") {
    return "HOST=.\nPIPE=" + name + "\nSYNCTIME=0\n" + extra;
  }
  static std::string SerialParams(const std::string& device, const std::string& extra = "") {
    return "PORT=" + device + "\nBAUDRATE=115200\nSYNCTIME=0\n" + extra;
  }

  grx::testing::ScopedEnv pipe_dir_{"GRXLINK_PIPE_DIR", dir_.Path()};
};

}  // namespace qx::testing
