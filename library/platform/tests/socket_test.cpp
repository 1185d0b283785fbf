/*
 * Tests a socket layer that wraps POSIX sockets and reports Windows-style error codes. A call
 * returns -1, and LastSocketError then gives the code kept for the calling thread. Translation,
 * messages and dotted addresses are checked against tables. The fixture runs a real listener on an
 * ephemeral loopback port, so connect, accept, send, receive, peek and waits run end to end.
 */
#include "platform/socket.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace grx::platform {
namespace {

// A listener on an ephemeral loopback port.
class LoopbackListener : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateTcpSocket(listener_), 0);
    // Port 0 lets the system pick a free port; LocalEndpoint reads it back for clients.
    ASSERT_EQ(Bind(listener_, {kLoopbackAddress, 0}), 0);
    ASSERT_EQ(Listen(listener_, 8), 0);
    Ipv4Endpoint local;
    ASSERT_EQ(LocalEndpoint(listener_, local), 0);
    port_ = local.port;
    ASSERT_NE(port_, 0);
  }

  // A client connected to the listener and the listener's side of that connection.
  void ConnectPair(SocketHandle& client, SocketHandle& server) {
    ASSERT_EQ(CreateTcpSocket(client), 0);
    // The kernel completes the connection into the listen backlog, so Accept can follow on the
    // same thread without blocking.
    ASSERT_EQ(Connect(client, {kLoopbackAddress, port_}), 0);
    ASSERT_EQ(Accept(listener_, server), 0);
  }

  SocketHandle listener_;
  uint16_t port_ = 0;
};

// Both sources map 0 to 0, and EPIPE shares the code of ECONNRESET. Every nonzero code needs a
// message without a trailing period or space, while 0 and unknown codes have none.
TEST(ToSocketError, TranslatesErrnoAndResolverResultsToWindowsCodes) {
  struct Case {
    ErrorSource source;
    int code;
    int expected;
  };
  const Case cases[] = {
      {ErrorSource::kErrno, 0, 0},
      {ErrorSource::kErrno, ETIMEDOUT, 10060},
      {ErrorSource::kErrno, ECONNREFUSED, 10061},
      {ErrorSource::kErrno, EADDRNOTAVAIL, 10049},
      {ErrorSource::kErrno, ECONNRESET, 10054},
      {ErrorSource::kErrno, EPIPE, 10054},
      {ErrorSource::kErrno, ECONNABORTED, 10053},
      {ErrorSource::kErrno, EHOSTUNREACH, 10065},
      {ErrorSource::kErrno, ENETUNREACH, 10051},
      {ErrorSource::kErrno, EACCES, 10013},
      {ErrorSource::kErrno, EADDRINUSE, 10048},
      {ErrorSource::kErrno, EINVAL, 10022},
      {ErrorSource::kErrno, ENOTSOCK, 10038},
      {ErrorSource::kErrno, ENOTCONN, 10057},
      {ErrorSource::kErrno, EAGAIN, 10035},
      {ErrorSource::kErrno, EMFILE, 10024},
      {ErrorSource::kResolver, 0, 0},
      {ErrorSource::kResolver, EAI_NONAME, 11001},
      {ErrorSource::kResolver, EAI_AGAIN, 11002},
      {ErrorSource::kResolver, EAI_FAIL, 11003},
      {ErrorSource::kResolver, EAI_NODATA, 11004},
      {ErrorSource::kResolver, EAI_SERVICE, 10109},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToSocketError(c.source, c.code), c.expected)
        << (c.source == ErrorSource::kErrno ? "errno " : "resolver ") << c.code;
    if (c.expected != 0) {
      const std::string_view text = SocketErrorMessage(c.expected);
      EXPECT_FALSE(text.empty()) << c.expected;
      EXPECT_NE(text.back(), '.') << c.expected;
      EXPECT_NE(text.back(), ' ') << c.expected;
    }
  }
  EXPECT_TRUE(SocketErrorMessage(0).empty());
  EXPECT_TRUE(SocketErrorMessage(12345).empty());
}

// A new thread starts at 0, and its own set leaves the main thread's 10054 untouched.
TEST(LastSocketError, IsKeptPerThread) {
  SetLastSocketError(10054);
  int seen_by_other = -1;
  std::thread([&] {
    seen_by_other = LastSocketError();
    SetLastSocketError(10060);
  }).join();
  EXPECT_EQ(seen_by_other, 0);
  EXPECT_EQ(LastSocketError(), 10054);
}

TEST(ParseDottedAddress, AcceptsDottedFormsOnly) {
  // Results are host-order numbers. With fewer than four parts, the last fills the remaining
  // bytes: "10.1" gives 0x0A000001.
  EXPECT_EQ(ParseDottedAddress("127.0.0.1"), 0x7F000001u);
  EXPECT_EQ(ParseDottedAddress("10.1"), 0x0A000001u);
  EXPECT_EQ(ParseDottedAddress("255.255.255.255"), 0xFFFFFFFFu);
  EXPECT_EQ(ParseDottedAddress("localhost"), std::nullopt);
  EXPECT_EQ(ParseDottedAddress("1.2.3.256"), std::nullopt);
  EXPECT_EQ(ParseDottedAddress(""), std::nullopt);
  EXPECT_EQ(FormatDottedAddress(0x7F000001u), "127.0.0.1");
}

TEST(ResolveServicePort, FindsNamedServicesAndReportsUnknownOnes) {
  uint16_t port = 0;
  ASSERT_EQ(ResolveServicePort("http", "tcp", port), 0);
  EXPECT_EQ(port, 80);
  // An unknown service returns -1 and sets kNoData.
  EXPECT_EQ(ResolveServicePort("no-such-service-grx", "tcp", port), -1);
  EXPECT_EQ(LastSocketError(), socket_code::kNoData);
}

TEST(ResolveHostAddresses, ResolvesLocalhostToLoopback) {
  std::vector<uint32_t> addresses;
  ASSERT_EQ(ResolveHostAddresses("localhost", addresses), 0);
  ASSERT_FALSE(addresses.empty());
  // Only the top byte of the first address is checked, so any 127/8 address passes.
  EXPECT_EQ(addresses.front() >> 24, 127u);
}

TEST_F(LoopbackListener, ConnectToAnyMovesOnFromARefusingAddress) {
  // Only 127.0.0.1 listens on the port; the rest of 127/8 is loopback too and refuses.
  const std::vector<uint32_t> addresses = {0x7F000002, 0x7F000003, kLoopbackAddress};
  SocketHandle client;
  ASSERT_EQ(CreateTcpSocket(client), 0);
  // The result is the index of the address that accepted: 2, after two refusals on the same
  // handle.
  EXPECT_EQ(ConnectToAny(client, addresses, port_), 2);

  SocketHandle server;
  ASSERT_EQ(Accept(listener_, server), 0);
  ASSERT_EQ(Send(client, "ping", 4), 4);
  char received[4] = {};
  ASSERT_EQ(Receive(server, received, 4), 4);
  EXPECT_EQ(std::string(received, 4), "ping");
}

TEST_F(LoopbackListener, ConnectToAnyReportsTheLastFailureOr10049ForNoAddress) {
  SocketHandle client;
  ASSERT_EQ(CreateTcpSocket(client), 0);
  const std::vector<uint32_t> refusing = {0x7F000002, 0x7F000003};
  // When every address refuses, the last failure is the one left. An empty list makes no attempt
  // and reports kAddressNotAvailable.
  EXPECT_EQ(ConnectToAny(client, refusing, port_), -1);
  EXPECT_EQ(LastSocketError(), socket_code::kConnectionRefused);

  SocketHandle unused;
  ASSERT_EQ(CreateTcpSocket(unused), 0);
  EXPECT_EQ(ConnectToAny(unused, {}, port_), -1);
  EXPECT_EQ(LastSocketError(), socket_code::kAddressNotAvailable);
}

TEST_F(LoopbackListener, BindingATakenPortReportsAddressInUse) {
  SocketHandle second;
  ASSERT_EQ(CreateTcpSocket(second), 0);
  EXPECT_EQ(Bind(second, {kLoopbackAddress, port_}), -1);
  EXPECT_EQ(LastSocketError(), socket_code::kAddressInUse);
}

TEST_F(LoopbackListener, WaitReadyTimesOutThenSeesDataAndTheEnd) {
  SocketHandle client, server;
  ASSERT_NO_FATAL_FAILURE(ConnectPair(client, server));

  // errno is cleared so the check below proves a timeout also sets ETIMEDOUT. WaitReady returns 0
  // on timeout and 1 when ready.
  errno = 0;
  EXPECT_EQ(WaitReady(client, Readiness::kReadable, {0, 50000}), 0);
  EXPECT_EQ(LastSocketError(), socket_code::kTimedOut);
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_EQ(WaitReady(client, Readiness::kWritable, {1, 0}), 1);

  char byte = 0;
  // Peek on an empty socket fails with kWouldBlock instead of waiting.
  EXPECT_EQ(Peek(client, &byte, 1), -1);
  EXPECT_EQ(LastSocketError(), socket_code::kWouldBlock);

  ASSERT_EQ(Send(server, "x", 1), 1);
  EXPECT_EQ(WaitReady(client, Readiness::kReadable, {5, 0}), 1);
  EXPECT_EQ(Peek(client, &byte, 1), 1);
  EXPECT_EQ(byte, 'x');
  byte = 0;
  EXPECT_EQ(Receive(client, &byte, 1), 1);  // the peeked byte is still there
  EXPECT_EQ(byte, 'x');

  // An ended connection counts as ready; the receive then reports the end.
  ASSERT_EQ(server.Close(), 0);
  // After the peer closes, readiness means end of stream, so Receive returns 0.
  EXPECT_EQ(WaitReady(client, Readiness::kReadable, {5, 0}), 1);
  EXPECT_EQ(Receive(client, &byte, 1), 0);
}

TEST_F(LoopbackListener, SendingToAClosedPeerFailsWithoutSignal) {
  SocketHandle client, server;
  ASSERT_NO_FATAL_FAILURE(ConnectPair(client, server));
  ASSERT_EQ(server.Close(), 0);
  // The first sends may still be taken; the peer's reset then fails them. Without
  // MSG_NOSIGNAL the process would die of SIGPIPE here.
  const std::vector<char> chunk(65536, 'a');
  int result = 0;
  // Up to 1000 chunks of 64 KiB are sent until one fails, since early sends can fill buffers
  // before the reset arrives.
  for (int i = 0; i < 1000 && result >= 0; ++i) result = Send(client, chunk.data(), 65536);
  ASSERT_EQ(result, -1);
  EXPECT_EQ(LastSocketError(), socket_code::kConnectionReset);
}

TEST(SocketHandle, AbsentHandleFailsAsNotASocket) {
  SocketHandle absent;
  char byte = 0;
  // Clearing the error first proves each failing call sets kNotSocket itself; a handle with no
  // socket fails every call shown.
  SetLastSocketError(0);
  EXPECT_EQ(Receive(absent, &byte, 1), -1);
  EXPECT_EQ(LastSocketError(), socket_code::kNotSocket);
  SetLastSocketError(0);
  EXPECT_EQ(WaitReady(absent, Readiness::kReadable, {0, 0}), -1);
  EXPECT_EQ(LastSocketError(), socket_code::kNotSocket);
  EXPECT_EQ(absent.Close(), -1);
}

}  // namespace
}  // namespace grx::platform
