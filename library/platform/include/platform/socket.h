// IPv4 stream sockets for the TCP transport, the demo server and the tests: an owning handle,
// host and service resolution, connect, bind, listen, accept, readiness waits, receive, send
// and peek.
//
// Failures are reported the way the Windows socket layer reports them, because the session
// logic and its messages are built on those codes: a function returns -1 and the calling
// thread's last socket error holds the Windows socket code (10060 time-out, 10061 refused,
// 11001 host not found, ...). errno values and resolver results are translated in
// ToSocketError, the one place that knows both numberings.
//
// Thread-safety: the free functions may be called from any thread; the last socket error is
// kept per thread; a SocketHandle is used by one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace grx::platform {

// The Windows socket codes this layer reports.
namespace socket_code {
inline constexpr int kInterrupted = 10004;
inline constexpr int kBadFile = 10009;
inline constexpr int kAccessDenied = 10013;
inline constexpr int kBadAddress = 10014;
inline constexpr int kInvalidArgument = 10022;
inline constexpr int kTooManyOpenSockets = 10024;
inline constexpr int kWouldBlock = 10035;
inline constexpr int kInProgress = 10036;
inline constexpr int kAlreadyInProgress = 10037;
inline constexpr int kNotSocket = 10038;
inline constexpr int kDestinationRequired = 10039;
inline constexpr int kMessageTooLong = 10040;
inline constexpr int kWrongProtocolType = 10041;
inline constexpr int kBadProtocolOption = 10042;
inline constexpr int kProtocolNotSupported = 10043;
inline constexpr int kSocketTypeNotSupported = 10044;
inline constexpr int kOperationNotSupported = 10045;
inline constexpr int kProtocolFamilyNotSupported = 10046;
inline constexpr int kAddressFamilyNotSupported = 10047;
inline constexpr int kAddressInUse = 10048;
inline constexpr int kAddressNotAvailable = 10049;
inline constexpr int kNetworkDown = 10050;
inline constexpr int kNetworkUnreachable = 10051;
inline constexpr int kNetworkReset = 10052;
inline constexpr int kConnectionAborted = 10053;
inline constexpr int kConnectionReset = 10054;
inline constexpr int kNoBufferSpace = 10055;
inline constexpr int kAlreadyConnected = 10056;
inline constexpr int kNotConnected = 10057;
inline constexpr int kShutDown = 10058;
inline constexpr int kTooManyReferences = 10059;
inline constexpr int kTimedOut = 10060;
inline constexpr int kConnectionRefused = 10061;
inline constexpr int kNameLoop = 10062;
inline constexpr int kNameTooLong = 10063;
inline constexpr int kHostDown = 10064;
inline constexpr int kHostUnreachable = 10065;
inline constexpr int kDirectoryNotEmpty = 10066;
inline constexpr int kTooManyUsers = 10068;
inline constexpr int kDiskQuota = 10069;
inline constexpr int kStaleHandle = 10070;
inline constexpr int kRemoteObject = 10071;
inline constexpr int kTypeNotFound = 10109;
inline constexpr int kHostNotFound = 11001;
inline constexpr int kTryAgain = 11002;
inline constexpr int kNoRecovery = 11003;
inline constexpr int kNoData = 11004;
}  // namespace socket_code

// The calling thread's last socket error.
int LastSocketError();
void SetLastSocketError(int code);

enum class ErrorSource {
  kErrno,     // an errno value
  kResolver,  // a getaddrinfo result (EAI_...)
};

// The Windows socket code for an errno value or a resolver result; 0 stays 0. An errno with
// no socket meaning is passed through unchanged (it then has no text).
int ToSocketError(ErrorSource source, int code);

// English text for a Windows socket code, without a trailing full stop; empty when unknown.
std::string_view SocketErrorMessage(int code);

// Owns one socket descriptor and closes it when destroyed.
class SocketHandle {
 public:
  SocketHandle() noexcept = default;
  explicit SocketHandle(int descriptor) noexcept : descriptor_(descriptor) {}
  ~SocketHandle();
  SocketHandle(SocketHandle&& other) noexcept;
  SocketHandle& operator=(SocketHandle&& other) noexcept;
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;

  bool IsOpen() const noexcept { return descriptor_ >= 0; }
  int Descriptor() const noexcept { return descriptor_; }

  // Closes the descriptor now: 0, or -1 with the last socket error set. The handle is absent
  // afterwards in both cases.
  int Close() noexcept;

 private:
  int descriptor_ = -1;
};

// Address and port in host byte order.
struct Ipv4Endpoint {
  uint32_t address = 0;
  uint16_t port = 0;
};

inline constexpr uint32_t kAnyAddress = 0;
inline constexpr uint32_t kLoopbackAddress = 0x7F000001;

// The dotted forms of an IPv4 address ("a.b.c.d" and the shorter and hexadecimal forms the
// classic converters accept); nothing when the text is not one.
std::optional<uint32_t> ParseDottedAddress(const std::string& text);
std::string FormatDottedAddress(uint32_t address);

// The IPv4 addresses of a host name in the resolver's order, without repeats.
int ResolveHostAddresses(const std::string& host, std::vector<uint32_t>& addresses);

// The name registered for an address (reverse lookup).
int ResolveAddressName(uint32_t address, std::string& name);

// The port of a named service for a protocol ("tcp"), from the services database.
int ResolveServicePort(const std::string& service, const std::string& protocol, uint16_t& port);

// A new blocking IPv4 TCP socket with Nagle's algorithm off (the exchange writes whole
// messages and waits for the reply, so delaying small segments only adds latency), closed on
// exec.
int CreateTcpSocket(SocketHandle& socket);

int Connect(const SocketHandle& socket, Ipv4Endpoint peer);

// Connects to port on each address in turn until one accepts and gives the index of that
// address. A failed attempt leaves the socket unusable, so the next one gets a fresh socket.
// When none accepts: -1, the last socket error being that of the last attempt, or 10049
// (address not available) for an empty list.
int ConnectToAny(SocketHandle& socket, std::span<const uint32_t> addresses, uint16_t port);

int Bind(const SocketHandle& socket, Ipv4Endpoint local);
int Listen(const SocketHandle& socket, int backlog);
int Accept(const SocketHandle& listener, SocketHandle& connection);
int LocalEndpoint(const SocketHandle& socket, Ipv4Endpoint& local);

struct WaitTime {
  int32_t seconds = 0;
  int32_t microseconds = 0;
};

enum class Readiness { kReadable, kWritable };

// Waits until the socket is ready (an ended or failed connection counts as ready: the next
// transfer reports it). 1 when ready; 0 when the time ran out, with the last socket error
// 10060 and errno ETIMEDOUT, so that callers that log the system error see a time-out;
// -1 on failure.
int WaitReady(const SocketHandle& socket, Readiness readiness, WaitTime wait);

// At most count bytes: the number transferred, 0 when the peer has ended the connection
// (receive), or -1. Sending never raises SIGPIPE.
int Receive(const SocketHandle& socket, void* buffer, int32_t count);
int Send(const SocketHandle& socket, const void* buffer, int32_t count);

// Sends as much as the socket takes at once, without waiting for room: the count, or -1
// (10035, would block, when there is no room). A blocking send of a large block after a
// readiness wait would wait for the peer for as long as it likes; this keeps every wait
// under the caller's time-out.
int SendNow(const SocketHandle& socket, const void* buffer, int32_t count);

// Copies waiting bytes without consuming them and without waiting: the count, 0 when the
// peer has ended the connection, -1 with 10035 (would block) when nothing is waiting.
int Peek(const SocketHandle& socket, void* buffer, int32_t count);

// Start and end of the socket layer. Linux needs neither; they exist so that the transport
// keeps one shape on every system. 0 on success.
int StartSocketLayer();
int StopSocketLayer();

}  // namespace grx::platform
