// TConnection: one session of the library.
//
// Created by GRXConnect, destroyed by GRXDisconnect or when the library unloads. It owns its
// transport (one of three kinds of stream), the request builder, the reply buffer, the log
// file, the table cookies and, in sessions with a profile, the crypto objects. Result blocks
// lent to callers point into the reply buffer or the request builder.
//
// Thread-safety: a session serves one call at a time (callers must not overlap calls on one
// session); only Log/LogFmt may be used from any thread (whole lines are serialised).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/cookie_list.h"
#include "api/out_stream.h"
#include "api/session_log.h"
#include "platform/clock.h"

namespace grx {

class TCommStream;
class TZSocket;
class TZNamedPipe;
class ParameterString;
class TValidataCryptoProvider;
class TValidataCertificates;
class TValidataConnection;

enum class ConnectionKind : uint8_t { kSerial = 0, kTcp = 1, kNamedPipe = 2, kAccessPoint = 3 };

// Protocol version 6.64, as the logon sends it.
inline constexpr int32_t kProtocolVersion = 0x00060040;
inline constexpr int32_t kBaseTimeout = 20000;

class TConnection {
 public:
  TConnection();
  ~TConnection();
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  // Chooses the kind and fills the fields from the parameter string. Throws ESetupError
  // ("unknown connection method") when neither PORT nor HOST is given.
  void Configure(const ParameterString& params);

  // Path of this session's log file inside the log folder.
  std::string LogFileName() const;

  // Opens the log (append or create); false when the file cannot be opened.
  bool OpenLog(const std::string& path);
  // The block that describes the library, the connection and the machine.
  void WriteLogHeader();

  // Creates and connects the transport of the session's kind. Throws the transport's (or
  // the crypto layer's) exception on failure.
  void Open(const std::string& address, const std::string& service, int32_t read_timeout, int32_t base_timeout);
  bool IsReady();
  void CloseTransport();
  void FreeTransport();
  bool Reopen();

  void Log(std::string_view text, bool flush = false);
  void LogFmt(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // The reply buffer: grows to the largest reply, never shrinks until Release.
  void GrowReplyBuffer(std::size_t size);
  void ReleaseReplyBuffer();
  uint8_t* ReplyBuffer() { return reply_.empty() ? nullptr : reply_.data(); }
  const uint8_t* ReplyBuffer() const { return reply_.empty() ? nullptr : reply_.data(); }
  // The bytes of the last reply's body (a reply without a body leaves an empty result block).
  std::span<const uint8_t> ReplyBody() const { return {reply_.data(), reply_size}; }
  std::size_t ReplyCapacity() const { return reply_.size(); }

  // The secure channel. Sessions without a profile take the plain paths everywhere.
  bool HasProvider() const;
  bool HasSecureConnection() const;
  void OpenCryptoProfile();
  bool SetupSecureChannel();
  void FreeCrypto();

  bool IsAccessPoint() const { return kind == ConnectionKind::kAccessPoint; }
  bool IsTcp() const { return kind == ConnectionKind::kTcp || kind == ConnectionKind::kAccessPoint; }

  // Session fields, named as the protocol documentation names them.
  bool connected = false;
  std::string server_error_text;
  std::unique_ptr<TCommStream> comm_stream;
  std::unique_ptr<TZSocket> socket;
  std::unique_ptr<TZNamedPipe> pipe;
  TOutStream request;
  uint32_t header[3] = {0, 0, 0};
  std::size_t reply_size = 0;  // body length of the last reply
  TSessionLog log;
  int32_t log_level = 1;
  ConnectionKind kind = ConnectionKind::kTcp;
  std::string address;
  std::string service;
  int32_t base_timeout = kBaseTimeout;
  int32_t read_timeout = -1;
  int32_t retries = 10;
  int32_t connect_time = 60000;
  uint8_t server_time[16] = {};
  TCookieList cookies;
  std::unique_ptr<TValidataCryptoProvider> provider;      // TCP kinds with a profile
  std::unique_ptr<TValidataCertificates> server_certs;    // recipients of plain-TCP bodies
  std::unique_ptr<TValidataConnection> secure_connection;  // access point with a profile
  std::string last_error_text;
  std::string profile_name;
  std::string server_cert;
  double time_diff = 0;  // server time minus local time, in days
  std::string logon_text;
  std::string user_id;
  std::string server_name;
  bool profile_given = false;
  bool sync_time = true;
  std::string parameter_text;  // the whole parameter string, for the access-point logon

 private:
  void OpenSocket(int32_t t);
  void OpenSerial(int32_t t);
  void OpenPipe(int32_t t);

  std::vector<uint8_t> reply_;
};

}  // namespace grx
