// The serial stream over real pseudo-terminals: both ends of the link (the client opening
// the device by its path, the server on the master), and a relay that damages the line.
#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <random>

#include "platform/pty.h"
#include "platform/serial_port.h"
#include "platform/win1251.h"
#include "testing/damaging_relay.h"
#include "transport/comm_stream.h"
#include "transport/tests/link_test_peer.h"

namespace grx {
namespace {

using grx::testing::DamagingRelay;
using testing::Bytes;

Bytes Pattern(std::size_t size, uint32_t seed) {
  std::mt19937 generator(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<uint8_t>(generator());
  return bytes;
}

bool WriteMessage(TCommStream& stream, const Bytes& body) {
  // Header and body in two writes, as the session sends them on serial lines.
  uint8_t header[4];
  const auto size = static_cast<uint32_t>(body.size());
  std::memcpy(header, &size, 4);
  return stream.Write(header, 4) == 4 &&
         stream.Write(body.data(), static_cast<int32_t>(body.size())) == static_cast<int32_t>(body.size());
}

std::optional<Bytes> ReadMessage(TCommStream& stream) {
  uint8_t header[4];
  if (stream.Read(header, 4) != 4) return std::nullopt;
  uint32_t size = 0;
  std::memcpy(&size, header, 4);
  Bytes body(size);
  if (size > 0 && stream.Read(body.data(), static_cast<int32_t>(size)) != static_cast<int32_t>(size))
    return std::nullopt;
  return body;
}

// Answers every message with its bytes reversed until the client ends the link. A link that
// the client restarted (its connect answer was lost) is accepted again, as a server does.
void RunReversingServer(TCommStream& server) {
  for (;;) {
    if (!server.Connected() && !server.Accept(10000)) return;
    const std::optional<Bytes> request = ReadMessage(server);
    if (!request) continue;
    if (request->empty()) {
      server.Disconnect();
      return;
    }
    if (!WriteMessage(server, Bytes(request->rbegin(), request->rend()))) continue;
  }
}

TEST(CommStreamPty, ClientAndServerEndsExchangeMessagesBothWays) {
  platform::PtyPair pty = platform::PtyPair::Open();
  TCommStream server(pty.TakeMasterLine(), "pty");
  auto serving = std::async(std::launch::async, [&server] { RunReversingServer(server); });

  TCommStream client(pty.SlavePath(), 115200, 0);
  ASSERT_TRUE(client.Connect());
  // Sizes around the frame size, and every byte value (flags and escapes included).
  for (const std::size_t size : {std::size_t{1}, std::size_t{256}, std::size_t{2048}, std::size_t{2049},
                                 std::size_t{10000}}) {
    const Bytes body = Pattern(size, static_cast<uint32_t>(size));
    ASSERT_TRUE(WriteMessage(client, body)) << size;
    const std::optional<Bytes> reply = ReadMessage(client);
    ASSERT_TRUE(reply) << size;
    EXPECT_EQ(*reply, Bytes(body.rbegin(), body.rend())) << size;
  }
  // A pty has no modem lines: the session cannot tell data-set-ready.
  EXPECT_FALSE(client.Handle().DataSetReady().has_value());
  EXPECT_TRUE(WriteMessage(client, {}));
  serving.get();
  EXPECT_FALSE(server.Connected());
}

TEST(CommStreamPty, RefusesASpeedTheDeviceCannotRunAt) {
  platform::PtyPair pty = platform::PtyPair::Open();
  try {
    TCommStream port(pty.SlavePath(), 12345, 0);
    ADD_FAILURE() << "opened at 12345 baud";
  } catch (const ECommConfigError& error) {
    EXPECT_EQ(std::string(error.what()), "Ошибка при настройке порта '"_w1251.data() + pty.SlavePath() + "'");
  }
}

std::unique_ptr<TCommStream> OpenQuickPort(const std::string& path, const LinkOptions& options) {
  platform::SerialPortSettings settings;
  settings.baud_rate = 115200;
  settings.read_wait_ms = 5;
  platform::SerialOpenResult opened = platform::OpenSerialPort(path, settings);
  if (!opened.line) return nullptr;
  auto stream = std::make_unique<TCommStream>(std::move(opened.line), path, options);
  stream->SetReadTimeout(20000);
  stream->SetWriteTimeout(20000);
  return stream;
}

TEST(CommStreamPty, CarriesDataIntactBothWaysAcrossALineThatDropsAndAltersBytes) {
  // One byte in 2000 dropped or altered: about two full frames in three arrive damaged and
  // many acknowledgements are lost, so every repeat path of the link is taken many times.
  constexpr uint32_t kOneIn = 2000;
  platform::PtyPair near = platform::PtyPair::Open();
  platform::PtyPair far = platform::PtyPair::Open();
  DamagingRelay relay(near.TakeMasterLine(1), far.TakeMasterLine(1), kOneIn);

  LinkOptions options;
  options.timings.ack_wait_ms = 20;
  auto server = OpenQuickPort(far.SlavePath(), options);
  auto client = OpenQuickPort(near.SlavePath(), options);
  ASSERT_TRUE(server && client);

  std::size_t sent_total = 0;
  auto serving = std::async(std::launch::async, [&server] { RunReversingServer(*server); });
  ASSERT_TRUE(client->Connect());
  relay.StartDamage();

  // Small messages as well as large ones: every change of turn is a chance for the last
  // acknowledgement of a message to be lost while the other side starts its reply.
  constexpr std::size_t kSizes[] = {1, 100, 512, 2048, 2049, 8192};
  for (uint32_t i = 0; sent_total < 200 * 1024; ++i) {
    const Bytes body = Pattern(kSizes[i % std::size(kSizes)], 1000 + i);
    ASSERT_TRUE(WriteMessage(*client, body)) << "message " << i;
    const std::optional<Bytes> reply = ReadMessage(*client);
    ASSERT_TRUE(reply) << "message " << i;
    ASSERT_EQ(*reply, Bytes(body.rbegin(), body.rend())) << "message " << i;
    sent_total += body.size();
  }
  EXPECT_GT(relay.Damaged(), 100u);  // the line really was bad
  EXPECT_TRUE(WriteMessage(*client, {}));
  serving.get();
}

}  // namespace
}  // namespace grx
