// A qxserver program for one test: started in the test's temporary folder on ephemeral
// loopback ports (one plain, one access-point listener) with a password file for the demo
// users and a data root, and the client library's logs in the same folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "api/reconnect.h"
#include "security/password_hash.h"
#include "support/client_session.h"
#include "support/server_process.h"
#include "testing/temp_dir.h"

namespace qx::testing {

inline const std::string kTrader1Password = "Tr4der-One!";
inline const std::string kTrader2Password = "Tr4der-Two?";

class ServerTest : public ::testing::Test {
 protected:
  ServerTest() : log_dir_("GRXLINK_LOG_DIR", dir_.Path()) { grx::SetReconnectPauseForTesting(0); }
  ~ServerTest() override { grx::SetReconnectPauseForTesting(5000); }

  void StartServer(const std::vector<std::string>& extra = {}) {
    // Few iterations: the hashes only have to be real, not slow.
    grx::testing::WriteFile(dir_.File("passwords"), "# demo users\nTRADER1 " + HashPassword(kTrader1Password, 1000) +
                                                        "\nTRADER2 " + HashPassword(kTrader2Password, 1000) + "\n");
    std::filesystem::create_directories(dir_.File("data/REPORTS"));
    std::vector<std::string> args{"--listen",    "127.0.0.1:0",          "--ap-listen", "127.0.0.1:0",
                                  "--passwords", dir_.File("passwords"), "--data",      dir_.File("data")};
    args.insert(args.end(), extra.begin(), extra.end());
    server_ = std::make_unique<ServerProcess>(dir_.Path(), args, 2);
  }

  std::string Plain(const std::string& extra = "") const { return PlainParams(server_->PlainPort(), extra); }
  std::string Trader1(const std::string& extra = "") const {
    return AccessPointParams(server_->AccessPointPort(), "TRADER1", kTrader1Password, extra);
  }
  std::string Trader2(const std::string& extra = "") const {
    return AccessPointParams(server_->AccessPointPort(), "TRADER2", kTrader2Password, extra);
  }

  // Every file the test folder holds (library logs, the server's standard error...).
  std::string AllLogs() const {
    std::string all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.Path()))
      if (entry.is_regular_file() && entry.path().filename() != "passwords")
        all += grx::testing::ReadFile(entry.path().string());
    return all;
  }

  grx::testing::TempDir dir_;
  grx::testing::ScopedEnv log_dir_;
  std::unique_ptr<ServerProcess> server_;
};

}  // namespace qx::testing
