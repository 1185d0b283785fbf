// The probe as a program: a copy of the executable in a temporary folder, its settings file
// beside it, run against the scripted peer.
#include <gtest/gtest.h>

#include "platform/win1251.h"
#include "probe_runner.h"
#include "probe_settings.h"
#include "testing/scripted_peer.h"
#include "testing/temp_dir.h"

namespace grx::testing {
namespace {

// Each test gets a fresh temporary folder holding its own copy of the executable, which is
// installed before any settings are written there.
class Probe : public ::testing::Test {
 protected:
  Probe() { InstallProbe(dir_.Path()); }

  ProbeRun RunProbe() { return grx::testing::RunProbe(dir_.Path()); }

  void WriteSettings(const std::string& text) { WriteFile(dir_.File("grxprobe.ini"), text); }

  TempDir dir_;
};

// Exercises the settings helpers directly, without running the program.
TEST(ProbeSettings, PathParameterTextAndMasking) {
  EXPECT_EQ(probe::SettingsPathFor("/opt/bin/grxprobe"), "/opt/bin/grxprobe.ini");
  EXPECT_EQ(probe::SettingsPathFor("/opt/bin/grxprobe.exe"), "/opt/bin/grxprobe.ini");
  // The dot in ".local" comes before the last slash, so it is not taken as the extension.
  EXPECT_EQ(probe::SettingsPathFor("/home/u/.local/bin/grxprobe"), "/home/u/.local/bin/grxprobe.ini");
  // The key is matched without regard to case, so "password" is masked too, and the percent sign
  // is kept as it is.
  EXPECT_EQ(probe::MaskedParameterText("HOST=a\npassword=secret\nNOTE=50%\n"),
            "HOST=a\npassword=********\nNOTE=50%\n");

  TempDir dir;
  EXPECT_EQ(probe::ReadParameterText(dir.File("missing.ini")), "");
  // The other section is ignored, and the carriage return of "HOST=h" does not reach the text.
  WriteFile(dir.File("p.ini"), "[Other]\nA=1\n[GRXConnect]\nHOST=h\r\nSERVICE=7001\n");
  EXPECT_EQ(probe::ReadParameterText(dir.File("p.ini")), "HOST=h\nSERVICE=7001\n");
  // Entries beyond the reader's 1024-byte buffer are cut short.
  WriteFile(dir.File("big.ini"), "[GRXConnect]\nA=" + std::string(600, 'a') + "\nB=" + std::string(600, 'b') + "\n");
  // A=... with its zero takes 603 bytes, which leaves 419 of the 1022 for B's 602 bytes. Those 419
  // bytes plus a line feed bring the total to 1023.
  const std::string cut = probe::ReadParameterText(dir.File("big.ini"));
  EXPECT_EQ(cut.size(), 1023u);  // 1022 bytes of entries and zeros, then the cut entry's own end
  EXPECT_EQ(cut.substr(0, 603), "A=" + std::string(600, 'a') + "\n");
}

TEST_F(Probe, FullRunPrintsEveryResult) {
  ScriptedPeer peer;
  peer.Reply(0);                                       // logon
  peer.ReplyText(254, "description");                  // structure: 11 bytes
  peer.Reply(0, ResultBlock(std::string("\x07\0\0\0clock", 9)));  // open: handle 7
  // Five blocks of 4 to 8 bytes produce the five refresh lines with those sizes.
  for (int i = 0; i < 5; ++i) peer.Reply(254, ResultBlock(std::string(4 + i, '\0')));
  peer.Reply(0);                                       // close
  peer.ReplyText(0, "Заявка принята"_w1251.data());    // the order
  peer.Reply(0);                                       // logoff
  // The percent sequences must come out verbatim in the echoed lines, and only the password's
  // value is masked.
  WriteSettings("[GRXConnect]\nHOST=" + peer.HostPort() + "\nSERVICE=qx\nPASSWORD=top%ssecret\nNOTE=100%d\n");
  const ProbeRun run = RunProbe();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output,
            "HOST=" + peer.HostPort() + "\nSERVICE=qx\nPASSWORD=********\nNOTE=100%d\n"
            "Connecting to localhost...\n"
            "Connected\n"
            "GRXStructure() returned 11 bytes\n"
            "QXSYSTIME table opened, 9 bytes received\n"
            "GRXRefresh() returned 4 bytes\nGRXRefresh() returned 5 bytes\nGRXRefresh() returned 6 bytes\n"
            "GRXRefresh() returned 7 bytes\nGRXRefresh() returned 8 bytes\n"
            "Error 0: 'Заявка принята'\n"
            "Disconnected");
  const auto frames = peer.WaitForRequests(11);
  EXPECT_EQ(frames[3].body.size(), 12u);  // refresh entry: handle 7, ref, -1
  // The order text starts 13 bytes into the request body and runs to its end.
  const std::string order(frames[9].body.begin() + 13, frames[9].body.end());
  EXPECT_EQ(order, "L01-00000F00BMS PEQBREESR        00000000000000000000000000001/$iqi$249435                    ");
  EXPECT_EQ(order.size(), 94u);
}

// After a refused open, the tail shows no refresh or close lines, and the replies script none.
TEST_F(Probe, FailedOpenSkipsTheRefreshes) {
  ScriptedPeer peer;
  peer.Reply(0);
  peer.ReplyText(1, "down");           // structure refused
  peer.ReplyText(1, "no such table");  // open refused
  peer.ReplyText(254, "rejected");
  peer.Reply(0);
  WriteSettings("[GRXConnect]\nHOST=" + peer.HostPort() + "\nSERVICE=qx\n");
  const ProbeRun run = RunProbe();
  EXPECT_EQ(run.status, 0);
  const std::string tail =
      "Connected\n"
      "GRXStructure(): -8: 'Торговый сервер вернул код ошибки'\n"
      "GRXOpenTable('QXSYSTIME'): -8\n"
      "Error -18: 'rejected'\n"
      "Disconnected";
  // Keeps the subtraction below from wrapping when the output is shorter than expected.
  ASSERT_GE(run.output.size(), tail.size());
  EXPECT_EQ(run.output.substr(run.output.size() - tail.size()), tail);
}

TEST_F(Probe, RefusedConnectionEndsWithItsCode) {
  WriteSettings("[GRXConnect]\nHOST=127.0.0.1:1\nSERVICE=qx\n");
  const ProbeRun run = RunProbe();
  // The probe's exit code -2 arrives as 254, because an exit status keeps only its low eight bits.
  EXPECT_EQ(run.status, 256 - 2);
  EXPECT_EQ(run.output.find("HOST=127.0.0.1:1\nSERVICE=qx\nConnecting to localhost...\nError -2: 'WinSock error 10061"),
            0u)
      << run.output;
}

// Without the section, no parameter lines are echoed, and the connect fails with -1, which is seen
// as exit status 255.
TEST_F(Probe, NoSectionMeansAnEmptyParameterString) {
  WriteSettings("[Elsewhere]\nHOST=x\n");
  const ProbeRun run = RunProbe();
  EXPECT_EQ(run.status, 256 - 1);
  EXPECT_EQ(run.output, "Connecting to localhost...\nError -1: 'Неизвестный способ соединения'\n");
}

}  // namespace
}  // namespace grx::testing
