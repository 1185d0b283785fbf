// A session against the scripted peer, driven through the exports in-process: log files go
// to a temporary folder, reconnection does not pause, and the clock setter only records.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/reconnect.h"
#include "grxlink.h"
#include "platform/clock.h"
#include "testing/scripted_peer.h"
#include "testing/temp_dir.h"

namespace grx::testing {

// Header words as they travel: big-endian.
inline Bytes Be(std::initializer_list<uint32_t> words) {
  Bytes out;
  for (uint32_t w : words)
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(w >> shift));
  return out;
}

class SessionFixture : public ::testing::Test {
 protected:
  SessionFixture() : log_dir_env_("GRXLINK_LOG_DIR", dir_.Path()) {
    SetReconnectPauseForTesting(0);
    previous_setter_ = platform::ReplaceClockSetter([this](const platform::DateTime& t) { clock_set_.push_back(t); });
  }
  ~SessionFixture() override {
    for (int32_t h : handles_) {
      peer_.Reply(0);  // the logoff's answer, so that nobody waits for it
      GRXDisconnect(h);
    }
    platform::ReplaceClockSetter(previous_setter_);
    SetReconnectPauseForTesting(5000);
  }

  std::string Params(const std::string& extra = "") const {
    return "HOST=" + peer_.HostPort() + "\nSERVICE=qx\n" + extra;
  }

  // A logon reply carrying a server time stamp.
  static Bytes ServerTimeBody() {
    // 2026-12-15, a Tuesday, 10:20:30.400
    const uint16_t f[8] = {2026, 12, 2, 15, 10, 20, 30, 400};
    Bytes out;
    for (uint16_t v : f) {
      out.push_back(static_cast<uint8_t>(v));
      out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
  }

  // Connects with a scripted successful logon; the handle is freed when the test ends.
  int32_t ConnectOk(const std::string& extra = "") {
    peer_.Reply(0, ServerTimeBody());
    char message[256] = {};
    const int32_t h = GRXConnect(Params(extra).c_str(), message);
    EXPECT_GE(h, 0) << message;
    if (h >= 0) handles_.push_back(h);
    return h;
  }

  std::string LogText() const {
    return ReadFile(dir_.File("GrxLink_127_0_0_1_" + std::to_string(peer_.Port()) + "_qx.log"));
  }

  TempDir dir_;
  ScopedEnv log_dir_env_;
  ScriptedPeer peer_;
  std::vector<platform::DateTime> clock_set_;
  std::vector<int32_t> handles_;

 private:
  platform::ClockSetter previous_setter_;
};

}  // namespace grx::testing
