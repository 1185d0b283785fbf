/*
 * Exercises the TCP stream class against a real loopback listener: connecting by address or by
 * name, transfers both ways including multi-megabyte ones, time-outs, peer close and reset,
 * refused connections, service lookup, bind conflicts, and the start and cleanup of the socket
 * layer. SetUp opens the listener on an ephemeral port. Each test then builds a TZSocket on port_
 * and takes the far end with AcceptPeer, either on the test thread or in peer_, which TearDown
 * joins. Failures arrive as ESocketError, whose HelpContext holds the numeric code and whose text
 * Expected rebuilds from that code and the failing call.
 */
#include "transport/tz_socket.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "platform/format.h"
#include "platform/socket.h"
#include "transport/socket_layer.h"

namespace grx {
namespace {

using platform::SocketHandle;

// The far end of a session's connection: a listener on an ephemeral loopback port whose
// accepted connection the test drives directly or from a peer thread.
class TZSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(platform::CreateTcpSocket(listener_), 0);
    // Port 0 lets the system choose a free port. LocalEndpoint reads it back so tests can pass it
    // as a decimal string.
    ASSERT_EQ(platform::Bind(listener_, {platform::kLoopbackAddress, 0}), 0);
    // The backlog lets a TZSocket finish connecting in its constructor before AcceptPeer is
    // called.
    ASSERT_EQ(platform::Listen(listener_, 8), 0);
    platform::Ipv4Endpoint local;
    ASSERT_EQ(platform::LocalEndpoint(listener_, local), 0);
    port_ = std::to_string(local.port);
  }

  void TearDown() override {
    // peer_ is started only by the large-transfer test. A std::thread still joinable at
    // destruction terminates the program, so it is joined here.
    if (peer_.joinable()) peer_.join();
  }

  SocketHandle AcceptPeer() {
    SocketHandle connection;
    EXPECT_EQ(platform::Accept(listener_, connection), 0);
    return connection;
  }

  // Receives exactly count bytes on the peer side, or what arrives before the end.
  static std::vector<uint8_t> ReceiveAll(const SocketHandle& socket, std::size_t count) {
    std::vector<uint8_t> data(count);
    std::size_t done = 0;
    while (done < count) {
      const int n =
          platform::Receive(socket, data.data() + done, static_cast<int32_t>(count - done));
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    data.resize(done);
    return data;
  }

  static void SendAll(const SocketHandle& socket, const std::vector<uint8_t>& data) {
    std::size_t done = 0;
    while (done < data.size()) {
      const int n =
          platform::Send(socket, data.data() + done, static_cast<int32_t>(data.size() - done));
      // A failed ASSERT here returns only from SendAll, not from the calling test.
      ASSERT_GT(n, 0);
      done += static_cast<std::size_t>(n);
    }
  }

  SocketHandle listener_;
  std::string port_;
  std::thread peer_;
};

// Runs f and gives the ESocketError it raises.
template <typename F>
ESocketError RaisedBy(F f) {
  try {
    f();
  } catch (const ESocketError& e) {
    return e;
  }
  ADD_FAILURE() << "no ESocketError";
  return ESocketError("");
}

// Builds the full text the socket classes produce: the numeric code, its system text from
// SocketErrorText, and the call context.
std::string Expected(int code, const std::string& context) {
  return Format("WinSock error %d: '%s' in %s", code, SocketErrorText(code).c_str(),
                context.c_str());
}

TEST_F(TZSocketTest, ConnectsByDottedAddressAndByNameAndCarriesBytesBothWays) {
  const struct {
    const char* host;
    bool reverse_lookup;
  } targets[] = {{"127.0.0.1", false}, {"localhost", false}, {"127.0.0.1", true}};
  for (const auto& target : targets) {
    SCOPED_TRACE(std::string(target.host) + (target.reverse_lookup ? " with reverse lookup" : ""));
    TZSocket socket(target.host, port_, target.reverse_lookup);
    const SocketHandle peer = AcceptPeer();
    EXPECT_EQ(socket.Address().address, platform::kLoopbackAddress);
    EXPECT_EQ(std::to_string(socket.Address().port), port_);

    EXPECT_EQ(socket.Write("request", 7), 7);
    const std::vector<uint8_t> request = ReceiveAll(peer, 7);
    EXPECT_EQ(std::string(request.begin(), request.end()), "request");

    SendAll(peer, {'o', 'k'});
    char reply[2] = {};
    EXPECT_EQ(socket.Read(reply, 2), 2);
    EXPECT_EQ(std::string(reply, 2), "ok");
  }
}

// Megabytes do not fit the socket buffers, so both directions take many waits and partial
// transfers; the bytes must arrive whole and in order.
TEST_F(TZSocketTest, LargeTransfersCompleteAcrossPartialSendsAndReceives) {
  // 8 MiB. iota on uint8_t repeats every 256 bytes, and overwriting every 4093rd byte with i >> 12
  // breaks that period, so a chunk shifted by a multiple of 256 still shows up.
  std::vector<uint8_t> data(8 << 20);
  std::iota(data.begin(), data.end(), uint8_t{0});
  for (std::size_t i = 0; i < data.size(); i += 4093) data[i] = static_cast<uint8_t>(i >> 12);

  TZSocket socket("127.0.0.1", port_);
  // The peer echoes only after receiving everything, so Write must finish completely before any
  // byte comes back. The peer runs on its own thread because both directions block.
  peer_ = std::thread([this, size = data.size()] {
    const SocketHandle peer = AcceptPeer();
    SendAll(peer, ReceiveAll(peer, size));  // echo once everything has arrived
  });
  EXPECT_EQ(socket.Write(data.data(), static_cast<int32_t>(data.size())),
            static_cast<int32_t>(data.size()));
  std::vector<uint8_t> echoed(data.size());
  EXPECT_EQ(socket.Read(echoed.data(), static_cast<int32_t>(echoed.size())),
            static_cast<int32_t>(data.size()));
  EXPECT_TRUE(echoed == data);
}

// The peer's handle closes when it leaves the block after sending 5 bytes. The 12-byte read
// returns those 5 instead of raising.
TEST_F(TZSocketTest, PeerClosingMidReadGivesAShortCount) {
  TZSocket socket("127.0.0.1", port_);
  {
    const SocketHandle peer = AcceptPeer();
    SendAll(peer, {'1', '2', '3', '4', '5'});
  }  // closed
  char buffer[12] = {};
  EXPECT_EQ(socket.Read(buffer, 12), 5);
  EXPECT_EQ(std::string(buffer, 5), "12345");
}

// The read time-out is reported as code 10060, with a context that names select(recv) and the wait
// in milliseconds.
TEST_F(TZSocketTest, ReadWithoutDataTimesOutWithCode10060) {
  TZSocket socket("127.0.0.1", port_);
  const SocketHandle peer = AcceptPeer();  // never sends
  socket.SetTimeout(200);
  char buffer[4];
  const ESocketError error = RaisedBy([&] { socket.Read(buffer, 4); });
  EXPECT_EQ(error.HelpContext(), 10060);
  EXPECT_EQ(error.what(), Expected(10060, "select(recv). Can't read data within 200 ms"));
  EXPECT_FALSE(SocketErrorText(10060).empty());
}

// 64 MiB cannot fit into the socket buffers of a peer that never receives, so select on sending
// runs out after 200 ms.
TEST_F(TZSocketTest, WriteToAPeerThatNeverReadsTimesOutWithCode10060) {
  TZSocket socket("127.0.0.1", port_);
  const SocketHandle peer = AcceptPeer();  // never receives
  socket.SetTimeout(200);
  // Far more than the socket buffers on both ends hold.
  const std::vector<uint8_t> data(64 << 20);
  const ESocketError error =
      RaisedBy([&] { socket.Write(data.data(), static_cast<int32_t>(data.size())); });
  EXPECT_EQ(error.HelpContext(), 10060);
  EXPECT_EQ(error.what(), Expected(10060, "select(send). Can't write data within 200 ms"));
}

// The accepted handle is discarded at once, closing the connection. Early writes may still be
// taken into buffers, so up to 1000 one-megabyte writes run until the reset appears as code 10054.
TEST_F(TZSocketTest, WriteToAClosedPeerRaisesConnectionReset) {
  TZSocket socket("127.0.0.1", port_);
  AcceptPeer();  // accepted and closed at once
  const std::vector<uint8_t> chunk(1 << 20);
  const ESocketError error = RaisedBy([&] {
    for (int i = 0; i < 1000; ++i) socket.Write(chunk.data(), static_cast<int32_t>(chunk.size()));
  });
  EXPECT_EQ(error.HelpContext(), 10054);
  EXPECT_EQ(error.what(), Expected(10054, "send"));
}

// A second Disconnect is harmless. Afterwards IsOpen is false, the peer reads end-of-stream, and
// both Read and Write raise code 10038.
TEST_F(TZSocketTest, DisconnectEndsTheConnectionAndLaterTransfersRaise) {
  TZSocket socket("127.0.0.1", port_);
  const SocketHandle peer = AcceptPeer();
  socket.Disconnect();
  socket.Disconnect();  // harmless when already closed
  EXPECT_FALSE(socket.IsOpen());
  EXPECT_TRUE(ReceiveAll(peer, 1).empty());  // the peer sees the end

  char byte = 0;
  EXPECT_EQ(RaisedBy([&] { socket.Read(&byte, 1); }).HelpContext(), 10038);
  EXPECT_EQ(RaisedBy([&] { socket.Write(&byte, 1); }).HelpContext(), 10038);
}

// The message names the host and the service exactly as they were given.
TEST_F(TZSocketTest, ConnectionRefusedNamesHostAndService) {
  // A port that is bound but not listening refuses connections and stays reserved.
  SocketHandle bound;
  ASSERT_EQ(platform::CreateTcpSocket(bound), 0);
  ASSERT_EQ(platform::Bind(bound, {platform::kLoopbackAddress, 0}), 0);
  platform::Ipv4Endpoint local;
  ASSERT_EQ(platform::LocalEndpoint(bound, local), 0);
  const std::string port = std::to_string(local.port);

  // By name every resolved address is tried; the last refusal is reported.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    const ESocketError error = RaisedBy([&] { TZSocket socket(host, port); });
    EXPECT_EQ(error.HelpContext(), 10061) << host;
    EXPECT_EQ(error.what(), Expected(10061, Format("connect('%s', '%s')", host, port.c_str())));
  }
}

TEST_F(TZSocketTest, ServicesThatAreNoPortNumberAreLookedUpByName) {
  // None of these gives a usable port number: "0" is zero, "65536" has zero low 16 bits, and the
  // others are not numbers. Each ends in a failed getservbyname with code kNoData.
  for (const char* service : {"no-such-service-grx", "0", "65536", ""}) {
    const ESocketError error = RaisedBy([&] { TZSocket socket("127.0.0.1", service); });
    EXPECT_EQ(error.HelpContext(), platform::socket_code::kNoData) << service;
    EXPECT_EQ(error.what(), Expected(platform::socket_code::kNoData,
                                     Format("getservbyname('%s', 'tcp')", service)));
  }
}

// Numbers keep only their low 16 bits, so "65616" is 80 and "-1" is 65535. Text that is not a
// whole number is looked up as a service name, and "80x" fails both ways.
TEST(ResolvePort, UsesTheLow16BitsOfANumberElseTheServiceName) {
  EXPECT_EQ(ResolvePort("8080", "tcp"), 8080);
  EXPECT_EQ(ResolvePort("65616", "tcp"), 80);  // 65536 + 80
  EXPECT_EQ(ResolvePort("-1", "tcp"), 65535);
  EXPECT_EQ(ResolvePort("http", "tcp"), 80);
  EXPECT_THROW(ResolvePort("80x", "tcp"), ESocketError);  // not a number, and no such name
}

TEST_F(TZSocketTest, ListeningOnATakenPortFailsInBind) {
  // An empty host makes TZSocket listen. The fixture's listener already holds port_, so bind fails
  // with code 10048.
  const ESocketError error = RaisedBy([&] { TZSocket socket("", port_); });
  EXPECT_EQ(error.HelpContext(), 10048);
  EXPECT_EQ(error.what(), Expected(10048, Format("bind('%s')", port_.c_str())));
}

// The millisecond timeout is split for select: 1500 gives 1 s and 500000 µs, and the default 30000
// gives 30 s and 0 µs.
TEST_F(TZSocketTest, TimeoutSplitsIntoSecondsAndMicroseconds) {
  TZSocket socket("127.0.0.1", port_);
  EXPECT_EQ(socket.Timeout(), 30000);
  EXPECT_EQ(socket.WaitTime().seconds, 30);
  EXPECT_EQ(socket.WaitTime().microseconds, 0);
  socket.SetTimeout(1500);
  EXPECT_EQ(socket.Timeout(), 1500);
  EXPECT_EQ(socket.WaitTime().seconds, 1);
  EXPECT_EQ(socket.WaitTime().microseconds, 500000);
}

// A HelpContext of 0 tells this refusal apart from errors that carry a socket code.
TEST_F(TZSocketTest, SeekIsRefused) {
  TZSocket socket("127.0.0.1", port_);
  const ESocketError error = RaisedBy([&] { socket.Seek(0, TByteStream::SeekOrigin::kBeginning); });
  EXPECT_STREQ(error.what(), "TZSocket does not support Seek method");
  EXPECT_EQ(error.HelpContext(), 0);
}

// The socket layer's state is shared by the whole process: creating a socket starts it,
// SocketCleanup stops it, and the next socket starts it again.
TEST_F(TZSocketTest, TheFirstSocketStartsTheLayerAndCleanupEndsIt) {
  { TZSocket socket("127.0.0.1", port_); }
  EXPECT_TRUE(SocketLayerStarted());
  SocketCleanup();
  EXPECT_FALSE(SocketLayerStarted());
  { TZSocket socket("127.0.0.1", port_); }
  EXPECT_TRUE(SocketLayerStarted());
}

}  // namespace
}  // namespace grx
