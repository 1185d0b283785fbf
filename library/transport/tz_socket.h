// TZSocket, the TCP transport of a session: a connected (or listening) IPv4 stream socket
// behind the byte-stream contract.
//
// Read and Write wait for readiness before every partial transfer, each wait bounded by the
// time-out; a wait that runs out raises ESocketError with help context 10060. A peer that
// ends the connection mid-transfer gives a short count, not an error. Every other failure
// raises ESocketError with the Windows socket code. There is no buffering: each call goes
// straight to the socket.
//
// Thread-safety: an object is used by one thread at a time; different objects are
// independent.
#pragma once

#include <cstdint>
#include <string>

#include "platform/socket.h"
#include "transport/byte_stream.h"
#include "transport/socket_error.h"

namespace grx {

class TZSocket final : public TByteStream {
 public:
  static constexpr int32_t kDefaultTimeout = 30000;

  // A non-empty host (a name, or a dotted address) connects to it: a name through each of
  // its addresses in turn until one accepts; a dotted address directly, or, with
  // reverse_lookup, through the addresses of the name registered for it. An empty host
  // listens on every local address at the service's port (backlog 5); such an object
  // offers no accept. The service is a port number or a service name. Raises ESocketError.
  TZSocket(const std::string& host, const std::string& service, bool reverse_lookup = false);

  // Closes the socket when still open. A failing close cannot be reported from here and is
  // ignored.
  ~TZSocket() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;

  // Always raises ESocketError "TZSocket does not support Seek method" (help context 0).
  int64_t Seek(int64_t offset, SeekOrigin origin) override;

  // Closes the socket without checking the result; later reads and writes raise.
  void Disconnect() override;

  // The bound of each readiness wait, in milliseconds.
  void SetTimeout(int32_t milliseconds);
  int32_t Timeout() const { return timeout_; }
  platform::WaitTime WaitTime() const { return wait_time_; }

  bool IsOpen() const { return socket_.IsOpen(); }

  // The peer's address (connected) or the local address (listening).
  platform::Ipv4Endpoint Address() const { return address_; }

 private:
  void Listen(const std::string& service);
  void Connect(const std::string& host, const std::string& service, bool reverse_lookup);

  platform::SocketHandle socket_;
  platform::WaitTime wait_time_;
  platform::Ipv4Endpoint address_;
  int32_t timeout_ = kDefaultTimeout;
};

// The port (host byte order) for a service text: its number when the text is a decimal
// number whose low 16 bits are not zero, otherwise the port of the service of that name for
// the protocol. An unknown name raises ESocketError "getservbyname('%s', '%s')".
uint16_t ResolvePort(const std::string& service, const std::string& protocol);

}  // namespace grx
