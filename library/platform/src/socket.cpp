/*
 * Wraps IPv4 TCP sockets and name lookups in calls that report failures the way the other system's
 * socket layer does. Most calls return 0 or a count on success and -1 on failure. A failure stores
 * a socket_code number, translated from errno or a resolver result by ToSocketError, in a
 * per-thread last error that LastSocketError reads. SocketHandle owns a descriptor and closes it
 * when destroyed or replaced. A connection goes through CreateTcpSocket, then Connect or
 * ConnectToAny. A server goes through Bind, Listen and Accept. Traffic then goes through Send,
 * SendNow, Receive, Peek and WaitReady. StartSocketLayer and StopSocketLayer do nothing and always
 * return 0.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <utility>

namespace grx::platform {

namespace {

// One value per thread, so a failure on one thread never overwrites the error another thread is
// about to read.
thread_local int last_socket_error = 0;

// Records the current errno as the last socket error and gives the failure result.
int FailFromErrno() {
  // errno must still belong to the failed call here, so nothing may run between that call and this
  // one.
  SetLastSocketError(ToSocketError(ErrorSource::kErrno, errno));
  return -1;
}

int Fail(int socket_code) {
  SetLastSocketError(socket_code);
  return -1;
}

// An absent handle fails like a closed socket does on the other system.
bool CheckOpen(const SocketHandle& socket) {
  // A closed or empty handle gives kNotSocket without any system call.
  if (socket.IsOpen()) return true;
  Fail(socket_code::kNotSocket);
  return false;
}

sockaddr_in ToSockaddr(Ipv4Endpoint endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint.port);
  address.sin_addr.s_addr = htonl(endpoint.address);
  return address;
}

// The monotonic clock is used so that changes to the wall clock do not move a deadline.
timespec MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now;
}

// Borrows a second when nanoseconds go negative: {5, 100} minus {3, 900000000} gives {1,
// 100000100}.
timespec Subtract(timespec a, timespec b) {
  timespec d{a.tv_sec - b.tv_sec, a.tv_nsec - b.tv_nsec};
  if (d.tv_nsec < 0) {
    d.tv_nsec += 1000000000L;
    --d.tv_sec;
  }
  return d;
}

// Carries into seconds when nanoseconds reach one billion; both inputs are expected to have
// nanoseconds below that.
timespec Add(timespec a, timespec b) {
  timespec s{a.tv_sec + b.tv_sec, a.tv_nsec + b.tv_nsec};
  if (s.tv_nsec >= 1000000000L) {
    s.tv_nsec -= 1000000000L;
    ++s.tv_sec;
  }
  return s;
}

// A connect interrupted by a signal goes on in the background; wait for its outcome instead
// of starting a second one (which would fail with "already in progress").
int FinishInterruptedConnect(int descriptor) {
  // Waits with no time limit; writable means the connect has finished, and SO_ERROR then tells
  // whether it succeeded.
  pollfd entry{descriptor, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&entry, 1, -1);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return FailFromErrno();
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return FailFromErrno();
  if (error != 0) return Fail(ToSocketError(ErrorSource::kErrno, error));
  return 0;
}

struct CodeText {
  int code;
  std::string_view text;
};

// Messages for SocketErrorMessage, matched by code; a code missing from this table gets an empty
// message.
constexpr CodeText kSocketMessages[] = {
    {socket_code::kInterrupted, "A blocking operation was interrupted"},
    {socket_code::kBadFile, "The file handle supplied is not valid"},
    {socket_code::kAccessDenied,
     "An attempt was made to access a socket in a way forbidden by its access permissions"},
    {socket_code::kBadAddress, "An invalid pointer address was passed to a socket call"},
    {socket_code::kInvalidArgument, "An invalid argument was supplied"},
    {socket_code::kTooManyOpenSockets, "Too many open sockets"},
    {socket_code::kWouldBlock,
     "A non-blocking socket operation could not be completed immediately"},
    {socket_code::kInProgress, "A blocking operation is currently executing"},
    {socket_code::kAlreadyInProgress,
     "An operation was attempted on a socket that already had an operation in progress"},
    {socket_code::kNotSocket, "An operation was attempted on something that is not a socket"},
    {socket_code::kDestinationRequired,
     "A required address was omitted from an operation on a socket"},
    {socket_code::kMessageTooLong,
     "A message was larger than the internal message buffer or another network limit"},
    {socket_code::kWrongProtocolType,
     "A protocol was specified that does not support the semantics of the socket type"},
    {socket_code::kBadProtocolOption, "An unknown, invalid or unsupported socket option was used"},
    {socket_code::kProtocolNotSupported, "The requested protocol is not available on this system"},
    {socket_code::kSocketTypeNotSupported,
     "The socket type is not supported in this address family"},
    {socket_code::kOperationNotSupported,
     "The attempted operation is not supported for the type of object referenced"},
    {socket_code::kProtocolFamilyNotSupported,
     "The protocol family is not available on this system"},
    {socket_code::kAddressFamilyNotSupported,
     "An address incompatible with the requested protocol was used"},
    {socket_code::kAddressInUse,
     "Only one usage of each socket address (protocol/network address/port) is normally "
     "permitted"},
    {socket_code::kAddressNotAvailable, "The requested address is not valid in its context"},
    {socket_code::kNetworkDown, "A socket operation encountered a dead network"},
    {socket_code::kNetworkUnreachable,
     "A socket operation was attempted to an unreachable network"},
    {socket_code::kNetworkReset,
     "The connection has been broken because keep-alive activity detected a failure"},
    {socket_code::kConnectionAborted,
     "An established connection was aborted by the software in your host machine"},
    {socket_code::kConnectionReset,
     "An existing connection was forcibly closed by the remote host"},
    {socket_code::kNoBufferSpace,
     "An operation on a socket could not be performed because the system lacked sufficient "
     "buffer space or because a queue was full"},
    {socket_code::kAlreadyConnected, "A connect request was made on an already connected socket"},
    {socket_code::kNotConnected,
     "A request to send or receive data was disallowed because the socket is not connected"},
    {socket_code::kShutDown,
     "A request to send or receive data was disallowed because the socket had already been "
     "shut down in that direction"},
    {socket_code::kTooManyReferences, "Too many references to some kernel object"},
    {socket_code::kTimedOut,
     "A connection attempt failed because the connected party did not properly respond after "
     "a period of time, or the established connection failed because the connected host has "
     "failed to respond"},
    {socket_code::kConnectionRefused,
     "No connection could be made because the target machine actively refused it"},
    {socket_code::kNameLoop, "Cannot translate name"},
    {socket_code::kNameTooLong, "Name component or name was too long"},
    {socket_code::kHostDown, "A socket operation failed because the destination host was down"},
    {socket_code::kHostUnreachable, "A socket operation was attempted to an unreachable host"},
    {socket_code::kDirectoryNotEmpty, "Cannot remove a directory that is not empty"},
    {socket_code::kTooManyUsers, "Ran out of quota"},
    {socket_code::kDiskQuota, "Ran out of disk quota"},
    {socket_code::kStaleHandle, "File handle reference is no longer available"},
    {socket_code::kRemoteObject, "Item is not available locally"},
    {socket_code::kTypeNotFound, "The specified class was not found"},
    {socket_code::kHostNotFound, "No such host is known"},
    {socket_code::kTryAgain,
     "A temporary error occurred during host name resolution; try again later"},
    {socket_code::kNoRecovery, "A non-recoverable error occurred during a database lookup"},
    {socket_code::kNoData,
     "The requested name is valid, but no data of the requested type was found"},
};

}  // namespace

int LastSocketError() {
  return last_socket_error;
}

void SetLastSocketError(int code) {
  last_socket_error = code;
}

// Resolver results are translated by their own table. EAI_SYSTEM reads errno, so that errno must
// still belong to the lookup. An unknown resolver result becomes kNoRecovery, while an unknown
// errno is passed through unchanged.
int ToSocketError(ErrorSource source, int code) {
  if (source == ErrorSource::kResolver) {
    switch (code) {
      case 0: return 0;
      case EAI_NONAME: return socket_code::kHostNotFound;
      case EAI_AGAIN: return socket_code::kTryAgain;
      case EAI_FAIL: return socket_code::kNoRecovery;
      case EAI_NODATA:
      case EAI_ADDRFAMILY: return socket_code::kNoData;
      case EAI_SERVICE: return socket_code::kTypeNotFound;
      case EAI_MEMORY: return socket_code::kNoBufferSpace;
      case EAI_FAMILY: return socket_code::kAddressFamilyNotSupported;
      case EAI_SOCKTYPE: return socket_code::kSocketTypeNotSupported;
      case EAI_BADFLAGS:
      case EAI_OVERFLOW: return socket_code::kInvalidArgument;
      case EAI_SYSTEM: return ToSocketError(ErrorSource::kErrno, errno);
      default: return socket_code::kNoRecovery;
    }
  }
  switch (code) {
    case 0: return 0;
    case EINTR: return socket_code::kInterrupted;
    case EBADF: return socket_code::kBadFile;
    case EACCES:
    case EPERM: return socket_code::kAccessDenied;
    case EFAULT: return socket_code::kBadAddress;
    case EINVAL: return socket_code::kInvalidArgument;
    case EMFILE:
    case ENFILE: return socket_code::kTooManyOpenSockets;
    case EAGAIN: return socket_code::kWouldBlock;  // EWOULDBLOCK is the same value here
    case EINPROGRESS: return socket_code::kInProgress;
    case EALREADY: return socket_code::kAlreadyInProgress;
    case ENOTSOCK: return socket_code::kNotSocket;
    case EDESTADDRREQ: return socket_code::kDestinationRequired;
    case EMSGSIZE: return socket_code::kMessageTooLong;
    case EPROTOTYPE: return socket_code::kWrongProtocolType;
    case ENOPROTOOPT: return socket_code::kBadProtocolOption;
    case EPROTONOSUPPORT: return socket_code::kProtocolNotSupported;
    case ESOCKTNOSUPPORT: return socket_code::kSocketTypeNotSupported;
    case EOPNOTSUPP: return socket_code::kOperationNotSupported;
    case EPFNOSUPPORT: return socket_code::kProtocolFamilyNotSupported;
    case EAFNOSUPPORT: return socket_code::kAddressFamilyNotSupported;
    case EADDRINUSE: return socket_code::kAddressInUse;
    case EADDRNOTAVAIL: return socket_code::kAddressNotAvailable;
    case ENETDOWN: return socket_code::kNetworkDown;
    case ENETUNREACH: return socket_code::kNetworkUnreachable;
    case ENETRESET: return socket_code::kNetworkReset;
    case ECONNABORTED: return socket_code::kConnectionAborted;
    // Writing to a connection the peer has closed ends in EPIPE here and in a reset there.
    case EPIPE:
    case ECONNRESET: return socket_code::kConnectionReset;
    case ENOBUFS:
    case ENOMEM: return socket_code::kNoBufferSpace;
    case EISCONN: return socket_code::kAlreadyConnected;
    case ENOTCONN: return socket_code::kNotConnected;
    case ESHUTDOWN: return socket_code::kShutDown;
    case ETOOMANYREFS: return socket_code::kTooManyReferences;
    case ETIMEDOUT: return socket_code::kTimedOut;
    case ECONNREFUSED: return socket_code::kConnectionRefused;
    case ELOOP: return socket_code::kNameLoop;
    case ENAMETOOLONG: return socket_code::kNameTooLong;
    case EHOSTDOWN: return socket_code::kHostDown;
    case EHOSTUNREACH: return socket_code::kHostUnreachable;
    case ENOTEMPTY: return socket_code::kDirectoryNotEmpty;
    case EUSERS: return socket_code::kTooManyUsers;
    case EDQUOT: return socket_code::kDiskQuota;
    case ESTALE: return socket_code::kStaleHandle;
    case EREMOTE: return socket_code::kRemoteObject;
    default: return code;
  }
}

std::string_view SocketErrorMessage(int code) {
  for (const CodeText& entry : kSocketMessages) {
    if (entry.code == code) return entry.text;
  }
  return {};
}

// The close result is ignored here; Close is the call that reports it.
SocketHandle::~SocketHandle() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

SocketHandle::SocketHandle(SocketHandle&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

// A second Close, or a Close on an empty handle, fails with kNotSocket instead of closing a
// descriptor number that may have been reused.
int SocketHandle::Close() noexcept {
  if (descriptor_ < 0) return Fail(socket_code::kNotSocket);
  // Linux releases the descriptor even when close reports an error, so it is never retried.
  const int result = ::close(std::exchange(descriptor_, -1));
  return result == 0 ? 0 : FailFromErrno();
}

std::optional<uint32_t> ParseDottedAddress(const std::string& text) {
  in_addr address{};
  if (inet_aton(text.c_str(), &address) == 0) return std::nullopt;
  return ntohl(address.s_addr);
}

// The input is in host order, as ParseDottedAddress returns it.
std::string FormatDottedAddress(uint32_t address) {
  in_addr value{htonl(address)};
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &value, text, sizeof text);
  return text;
}

// Collects IPv4 addresses only, in the order the resolver lists them, with repeats dropped. An
// answer with no IPv4 address fails with kNoData. addresses is cleared first, so on failure it is
// empty.
int ResolveHostAddresses(const std::string& host, std::vector<uint32_t>& addresses) {
  addresses.clear();
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int result = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  if (result != 0) return Fail(ToSocketError(ErrorSource::kResolver, result));
  // Frees the resolver's list on every path after this point.
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> found(list, &freeaddrinfo);
  for (const addrinfo* entry = found.get(); entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    sockaddr_in address{};
    // Copies byte by byte into a local sockaddr_in, which is possible because ai_family is AF_INET
    // and ai_addr then points to one.
    std::copy_n(reinterpret_cast<const unsigned char*>(entry->ai_addr), sizeof address,
                reinterpret_cast<unsigned char*>(&address));
    const uint32_t value = ntohl(address.sin_addr.s_addr);
    if (std::find(addresses.begin(), addresses.end(), value) == addresses.end()) {
      addresses.push_back(value);
    }
  }
  if (addresses.empty()) return Fail(socket_code::kNoData);
  return 0;
}

int ResolveAddressName(uint32_t address, std::string& name) {
  const sockaddr_in peer = ToSockaddr({address, 0});
  char host[NI_MAXHOST] = {};
  // NI_NAMEREQD makes an address with no name fail, instead of coming back as its own dotted text.
  const int result = getnameinfo(reinterpret_cast<const sockaddr*>(&peer), sizeof peer, host,
                                 sizeof host, nullptr, 0, NI_NAMEREQD);
  if (result != 0) return Fail(ToSocketError(ErrorSource::kResolver, result));
  name = host;
  return 0;
}

// The scratch buffer doubles on ERANGE, 1024 then 2048 and so on, until the entry fits. The port
// comes back in host order.
int ResolveServicePort(const std::string& service, const std::string& protocol, uint16_t& port) {
  std::vector<char> scratch(1024);
  for (;;) {
    servent entry{};
    servent* found = nullptr;
    const int result = getservbyname_r(service.c_str(), protocol.c_str(), &entry, scratch.data(),
                                       scratch.size(), &found);
    if (result == ERANGE) {
      scratch.resize(scratch.size() * 2);
      continue;
    }
    if (found != nullptr) {
      port = ntohs(static_cast<uint16_t>(found->s_port));
      return 0;
    }
    // An unknown name is "valid name, no data of the requested type", as the other system
    // reports it; a failing database is an errno.
    if (result == 0 || result == ENOENT)
      return Fail(ToSocketError(ErrorSource::kResolver, EAI_NODATA));
    return Fail(ToSocketError(ErrorSource::kErrno, result));
  }
}

// On any failure socket is left as it was, and the new descriptor closes with created.
int CreateTcpSocket(SocketHandle& socket) {
  SocketHandle created(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!created.IsOpen()) return FailFromErrno();
  const int on = 1;
  // TCP_NODELAY sends small writes at once instead of holding them back to join them.
  if (setsockopt(created.Descriptor(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
    return FailFromErrno();
  }
  socket = std::move(created);
  return 0;
}

int Connect(const SocketHandle& socket, Ipv4Endpoint peer) {
  if (!CheckOpen(socket)) return -1;
  const sockaddr_in address = ToSockaddr(peer);
  if (::connect(socket.Descriptor(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
      0) {
    return 0;
  }
  // A connect cut short by a signal keeps running, so the code waits for that attempt rather than
  // failing or starting another.
  if (errno == EINTR) return FinishInterruptedConnect(socket.Descriptor());
  return FailFromErrno();
}

// Returns the index of the address that connected, or -1. The first try uses the caller's socket,
// and each later try first replaces it with a new one, which closes the old one by move
// assignment. The preset kAddressNotAvailable is what an empty list reports; otherwise the last
// failure's error remains.
int ConnectToAny(SocketHandle& socket, std::span<const uint32_t> addresses, uint16_t port) {
  SetLastSocketError(socket_code::kAddressNotAvailable);
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0 && CreateTcpSocket(socket) != 0) return -1;
    if (Connect(socket, {addresses[i], port}) == 0) return static_cast<int>(i);
  }
  return -1;
}

int Bind(const SocketHandle& socket, Ipv4Endpoint local) {
  if (!CheckOpen(socket)) return -1;
  const sockaddr_in address = ToSockaddr(local);
  if (::bind(socket.Descriptor(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
      0) {
    return FailFromErrno();
  }
  return 0;
}

int Listen(const SocketHandle& socket, int backlog) {
  if (!CheckOpen(socket)) return -1;
  return ::listen(socket.Descriptor(), backlog) == 0 ? 0 : FailFromErrno();
}

// Retries after signals; the peer's address is not fetched, and connection is replaced only on
// success.
int Accept(const SocketHandle& listener, SocketHandle& connection) {
  if (!CheckOpen(listener)) return -1;
  int descriptor;
  do {
    descriptor = ::accept4(listener.Descriptor(), nullptr, nullptr, SOCK_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return FailFromErrno();
  connection = SocketHandle(descriptor);
  return 0;
}

// After a Bind to port 0, this gives the port the system picked.
int LocalEndpoint(const SocketHandle& socket, Ipv4Endpoint& local) {
  if (!CheckOpen(socket)) return -1;
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (getsockname(socket.Descriptor(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return FailFromErrno();
  }
  local = {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
  return 0;
}

// Returns 1 when ready and -1 on a failure. It returns 0 when time runs out, with errno ETIMEDOUT
// and kTimedOut as the last error. Microseconds must lie in 0..999999, so {1, 500000} waits 1.5 s
// and {0, 1000000} is refused.
int WaitReady(const SocketHandle& socket, Readiness readiness, WaitTime wait) {
  if (!CheckOpen(socket)) return -1;
  if (wait.seconds < 0 || wait.microseconds < 0 || wait.microseconds >= 1000000) {
    return Fail(socket_code::kInvalidArgument);
  }
  const timespec span{wait.seconds, static_cast<long>(wait.microseconds) * 1000L};
  const timespec deadline = Add(MonotonicNow(), span);
  timespec remaining = span;
  pollfd entry{socket.Descriptor(),
               static_cast<short>(readiness == Readiness::kReadable ? POLLIN : POLLOUT), 0};
  for (;;) {
    const int ready = ppoll(&entry, 1, &remaining, nullptr);
    if (ready > 0) return 1;
    if (ready == 0) break;
    if (errno != EINTR) return FailFromErrno();
    // A signal cut the wait short: wait for what is left of the time, not the whole time anew.
    remaining = Subtract(deadline, MonotonicNow());
    // A deadline already passed means the wait has timed out, not failed.
    if (remaining.tv_sec < 0) break;
  }
  errno = ETIMEDOUT;
  SetLastSocketError(socket_code::kTimedOut);
  return 0;
}

// A negative count is treated as zero. A zero result means the peer has closed its side or nothing
// was asked for.
int Receive(const SocketHandle& socket, void* buffer, int32_t count) {
  if (!CheckOpen(socket)) return -1;
  ssize_t received;
  do {
    received = ::recv(socket.Descriptor(), buffer, static_cast<size_t>(std::max(count, 0)), 0);
  } while (received < 0 && errno == EINTR);
  return received < 0 ? FailFromErrno() : static_cast<int>(received);
}

namespace {

// MSG_NOSIGNAL turns a write to a closed peer into EPIPE, reported as kConnectionReset, instead of
// a signal that would end the process.
int SendWithFlags(const SocketHandle& socket, const void* buffer, int32_t count, int flags) {
  if (!CheckOpen(socket)) return -1;
  ssize_t sent;
  do {
    sent = ::send(socket.Descriptor(), buffer, static_cast<size_t>(std::max(count, 0)),
                  flags | MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  return sent < 0 ? FailFromErrno() : static_cast<int>(sent);
}

}  // namespace

int Send(const SocketHandle& socket, const void* buffer, int32_t count) {
  return SendWithFlags(socket, buffer, count, 0);
}

// Never waits; when the send buffer is full the call fails with kWouldBlock.
int SendNow(const SocketHandle& socket, const void* buffer, int32_t count) {
  return SendWithFlags(socket, buffer, count, MSG_DONTWAIT);
}

// Leaves the data queued for the next Receive and does not wait; with nothing queued it fails with
// kWouldBlock.
int Peek(const SocketHandle& socket, void* buffer, int32_t count) {
  if (!CheckOpen(socket)) return -1;
  ssize_t received;
  do {
    received = ::recv(socket.Descriptor(), buffer, static_cast<size_t>(std::max(count, 0)),
                      MSG_PEEK | MSG_DONTWAIT);
  } while (received < 0 && errno == EINTR);
  return received < 0 ? FailFromErrno() : static_cast<int>(received);
}

// No setup is needed on this system, so both layer calls always succeed.
int StartSocketLayer() {
  return 0;
}

int StopSocketLayer() {
  return 0;
}

}  // namespace grx::platform
