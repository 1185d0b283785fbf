// Serial ports: port names, and the termios line over pseudo-terminals.
#include "platform/serial_port.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/pty.h"
#include "testing/temp_dir.h"

namespace grx::platform {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(SerialDevicePath, MapsPortNamesToDevices) {
  struct Case {
    const char* name;
    const char* device;
  };
  const Case cases[] = {
      {"COM1", "/dev/ttyS0"},       {"com12", "/dev/ttyS11"},       {"\\\\.\\COM3", "/dev/ttyS2"},
      {"/dev/ttyUSB0", "/dev/ttyUSB0"}, {"\\\\.\\/dev/pts/4", "/dev/pts/4"},
      {"COM0", ""},                 {"COM", ""},                    {"COMx", ""},
      {"COM1a", ""},                {"LPT1", ""},                   {"", ""},
      {"ttyS0", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SerialDevicePath(c.name), c.device) << c.name;
}

// Everything a line offers arrives, however the reads happen to cut it.
Bytes ReadExactly(SerialLine& line, std::size_t count) {
  Bytes got;
  // Stops once count bytes arrived, on an error, or after 50 empty reads. Progress never resets
  // the idle counter, so the 50 empty reads are counted over the whole call.
  for (int idle = 0; got.size() < count && idle < 50;) {
    uint8_t buffer[1024];
    const LineTransfer transfer = line.Read(buffer);
    if (transfer.error != 0) break;
    if (transfer.count == 0) ++idle;
    got.insert(got.end(), buffer, buffer + transfer.count);
  }
  return got;
}

TEST(TtyLine, PassesEveryByteUnchangedBothWaysOverAPty) {
  PtyPair pty = PtyPair::Open();
  std::unique_ptr<SerialLine> master = pty.TakeMasterLine();
  ASSERT_TRUE(master);
  // The master line is handed out once; a second call returns null.
  EXPECT_FALSE(pty.TakeMasterLine());  // only once

  SerialPortSettings settings;
  settings.baud_rate = 115200;
  SerialOpenResult port = OpenSerialPort(pty.SlavePath(), settings);
  ASSERT_EQ(port.failed_step, SerialOpenStep::kNone) << port.error;

  // Raw mode: no line editing, echo, CR/LF translation, signals or XON/XOFF.
  Bytes all(256);
  // All 256 byte values go each way, so any translation left on would change or drop some of them.
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
  ASSERT_EQ(master->Write(all).count, all.size());
  EXPECT_EQ(ReadExactly(*port.line, all.size()), all);
  ASSERT_EQ(port.line->Write(all).count, all.size());
  EXPECT_EQ(ReadExactly(*master, all.size()), all);

  // Nothing waiting: the read comes back empty, without an error.
  uint8_t byte = 0;
  // A read with nothing waiting returns at once with count 0 and error 0.
  EXPECT_EQ(port.line->Read(std::span<uint8_t>(&byte, 1)).count, 0u);
  EXPECT_EQ(port.line->Read(std::span<uint8_t>(&byte, 1)).error, 0);

  // A pty has no modem lines.
  EXPECT_EQ(port.line->ModemStatus(), std::nullopt);
  EXPECT_EQ(port.line->DataSetReady(), std::nullopt);
}

TEST(TtyLine, PurgeDropsWaitingInput) {
  PtyPair pty = PtyPair::Open();
  auto master = pty.TakeMasterLine();
  SerialOpenResult port = OpenSerialPort(pty.SlavePath(), SerialPortSettings{});
  ASSERT_TRUE(port.line);
  const Bytes stale = {1, 2, 3};
  ASSERT_EQ(master->Write(stale).count, 3u);
  // Wait for the bytes to be readable, then drop them.
  uint8_t byte = 0;
  // Reading one byte proves the data reached the port, so the purge must drop the two bytes still
  // waiting.
  ASSERT_EQ(port.line->Read(std::span<uint8_t>(&byte, 1)).count, 1u);
  port.line->PurgeInput();
  EXPECT_EQ(port.line->Read(std::span<uint8_t>(&byte, 1)).count, 0u);
}

TEST(TtyLine, ReportsAHangUpAsAnError) {
  SerialOpenResult port;
  {
    PtyPair pty = PtyPair::Open();
    port = OpenSerialPort(pty.SlavePath(), SerialPortSettings{});
    ASSERT_TRUE(port.line);
  }  // the master side is gone
  uint8_t buffer[4];
  // Once the master is closed, a read must fail with EIO instead of returning an empty count.
  EXPECT_EQ(port.line->Read(buffer).error, EIO);
}

// A missing path (ENOENT), a plain file, a directory or an unmapped name fails at kOpen. An
// unsupported or negative baud rate fails at kConfigure and leaves no line.
TEST(OpenSerialPort, TellsWhichStepFailed) {
  grx::testing::TempDir dir;
  grx::testing::WriteFile(dir.File("plain"), "x");
  EXPECT_EQ(OpenSerialPort(dir.File("missing"), {}).failed_step, SerialOpenStep::kOpen);
  EXPECT_EQ(OpenSerialPort(dir.File("missing"), {}).error, ENOENT);
  EXPECT_EQ(OpenSerialPort(dir.File("plain"), {}).failed_step, SerialOpenStep::kOpen);
  EXPECT_EQ(OpenSerialPort(dir.Path(), {}).failed_step, SerialOpenStep::kOpen);
  EXPECT_EQ(OpenSerialPort("LPT1", {}).failed_step, SerialOpenStep::kOpen);

  PtyPair pty = PtyPair::Open();
  for (const int32_t rate : {-1, 12345, 13}) {
    SerialPortSettings settings;
    settings.baud_rate = rate;
    const SerialOpenResult refused = OpenSerialPort(pty.SlavePath(), settings);
    EXPECT_EQ(refused.failed_step, SerialOpenStep::kConfigure) << rate;
    EXPECT_EQ(refused.line, nullptr);
  }
}

}  // namespace
}  // namespace grx::platform
