/*
 * Sets up one session from its parameter string, names and writes its log, and opens, checks,
 * closes and reopens its transport. Configure picks the kind: PORT means serial, then SERVICE or
 * SERVER means TCP (access point when USERID is given), otherwise a named pipe. It also fills the
 * timeouts and switches. Open stores address, service and timeouts and hands off to the opener for
 * the kind. Reopen frees everything and repeats Open with the stored values, turning any exception
 * into false.
 */
#include "api/connection.h"

#include <cstdarg>

#include "api/parameter_string.h"
#include "coding/machine_description.h"
#include "crypto/validata_certificate.h"
#include "crypto/validata_connection.h"
#include "crypto/validata_provider.h"
#include "platform/format.h"
#include "platform/paths.h"
#include "platform/win1251.h"
#include "transport/comm_stream.h"
#include "transport/tz_named_pipe.h"
#include "transport/tz_socket.h"

namespace grx {

namespace {

// Without SYNCTIME, the switch is on except for access points. A single character 0, N, n, F or f
// turns it off; every other value turns it on. For example, SYNCTIME=0 gives false, but
// SYNCTIME=No gives true because it is two characters long.
bool SyncTimeSwitch(const ParameterString& params, ConnectionKind kind) {
  const std::string value = params.Value("SYNCTIME");
  if (value.empty()) return kind != ConnectionKind::kAccessPoint;
  if (value.size() == 1) {
    // Clearing bit 0x20 folds n and f onto N and F. It also changes '0', which is why the digit is
    // compared on the raw character.
    const char c = static_cast<char>(value[0] & ~0x20);  // upper case for letters
    if (value[0] == '0' || c == 'N' || c == 'F') return false;
  }
  return true;
}

}  // namespace

TConnection::TConnection() = default;

TConnection::~TConnection() {
  FreeTransport();
  server_certs.reset();
  log.Close();
}

void TConnection::Configure(const ParameterString& params) {
  const std::string port = params.Value("PORT");
  const std::string host = params.Value("HOST");
  std::string svc = params.Value("SERVICE");
  server_name = params.Value("SERVER");
  // SERVER takes the place of SERVICE when SERVICE is absent or empty.
  if (svc.empty()) svc = server_name;
  if (!port.empty()) {
    kind = ConnectionKind::kSerial;
    address = port;
    service = params.Value("BAUDRATE");
  } else if (!svc.empty()) {
    user_id = params.Value("USERID");
    kind = user_id.empty() ? ConnectionKind::kTcp : ConnectionKind::kAccessPoint;
    address = host;
    service = svc;
    if (kind == ConnectionKind::kTcp) user_id.clear();
  } else {
    kind = ConnectionKind::kNamedPipe;
    address = host;
    service = params.Value("PIPE");
  }
  // Has tells whether PROFILENAME was written at all, even with an empty value. This decides, for
  // access points, whether the crypto profile is opened.
  profile_given = params.Has("PROFILENAME");
  profile_name = params.Value("PROFILENAME");
  server_cert = params.Value("SERVERCERT");
  read_timeout = params.IntValue("TIMEOUT", -1);
  retries = params.IntValue("RETRIES", 10);
  connect_time = params.IntValue("CONNECTTIME", 60000);
  sync_time = SyncTimeSwitch(params, kind);
  log_level = params.IntValue("LOGGING", 1);
  // LOGGING of 0 or below is raised to 1.
  if (log_level < 1) log_level = 1;
}

std::string TConnection::LogFileName() const {
  // For example, address h and service qx give GrxLink_h_qx.log, after CleanNamePart has been
  // applied to each part. Access points add _ and the user id.
  std::string name = "GrxLink_" + CleanNamePart(address) + "_" + CleanNamePart(service);
  if (IsAccessPoint()) name += "_" + user_id;
  name += ".log";
  return platform::JoinPath(platform::LogDir(), name);
}

bool TConnection::OpenLog(const std::string& path) { return log.Open(path); }

void TConnection::WriteLogHeader() {
  const std::string version = machine::GetLibraryVersion();
  const std::string processor = machine::GetProcessorName();
  const std::string speed = machine::GetProcessorSpeedText();
  const std::string os_name = machine::GetWindowsName();
  const std::string os_version = machine::GetWindowsVersion();
  const std::string memory = machine::GetMemorySize();
  const std::string load = machine::GetMemoryLoad();
  const std::string owner = machine::ReadWindowsValue("RegisteredOwner");
  const std::string organisation = machine::ReadWindowsValue("RegisteredOrganization");
  LogFmt(
      "GRXConnect invoked, connecting to QXServer...\r\n"
      "\t\t\tgrxlink: v%s, proto: v%d.%d\r\n"
      "\t\t\tconnect: %s at %s (read timeout = %d)\r\n"
      "\t\t\tprocessor: %s %s\r\n"
      "\t\t\twinver: %s (%s)\r\n"
      "\t\t\tmemory: %s (%s load)\r\n"
      "\t\t\towner: %s (%s)",
      version.c_str(), kProtocolVersion >> 16, kProtocolVersion & 0xFFFF, address.c_str(), service.c_str(),
      read_timeout, processor.c_str(), speed.c_str(), os_name.c_str(), os_version.c_str(), memory.c_str(),
      load.c_str(), owner.c_str(), organisation.c_str());
}

void TConnection::Log(std::string_view text, bool flush) { log.Line(text, flush); }

void TConnection::LogFmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatV(format, args);
  va_end(args);
  log.Line(text, false);
}

void TConnection::GrowReplyBuffer(std::size_t size) {
  // Exactly the announced size when it must grow; never shrinks.
  if (reply_.size() < size) {
    reply_.resize(size);
    // shrink_to_fit after resize keeps the allocation at the announced size instead of any larger
    // growth reserve.
    reply_.shrink_to_fit();
  }
}

void TConnection::ReleaseReplyBuffer() {
  // reply_size is zeroed together with the buffer, so that ReplyBody cannot give a span over freed
  // storage.
  reply_size = 0;
  reply_.clear();
  reply_.shrink_to_fit();
}

void TConnection::Open(const std::string& addr, const std::string& svc, int32_t read_to, int32_t base_to) {
  address = addr;
  service = svc;
  read_timeout = read_to;
  base_timeout = base_to;
  // Read time-outs below 30 seconds are ignored; the transport keeps its own default.
  const int32_t t = read_timeout >= 30000 ? read_timeout : 0;
  // Both TCP kinds share the socket path; the access point differs only later, in the crypto setup
  // and in IsReady.
  switch (kind) {
    case ConnectionKind::kSerial:
      OpenSerial(t);
      break;
    case ConnectionKind::kNamedPipe:
      OpenPipe(t);
      break;
    case ConnectionKind::kTcp:
    case ConnectionKind::kAccessPoint:
      OpenSocket(t);
      break;
  }
}

// address is a comma-separated list such as h1:7001,h2; an entry without a port uses service.
// Entries are tried in order until one connects. After a failure, the last error is rethrown when
// the next entry is empty or the list is used up, and the loop stops once connect_time
// milliseconds have passed since start.
void TConnection::OpenSocket(int32_t t) {
  const uint32_t start = platform::TickCount();
  std::size_t next = 0;  // where the next entry of the comma-separated list starts
  auto take_entry = [&](std::string& entry) {
    // next is set one past the end after the last entry, which marks the list as used up.
    if (next > address.size()) return false;
    const auto comma = address.find(',', next);
    entry = address.substr(next, comma == std::string::npos ? std::string::npos : comma - next);
    next = comma == std::string::npos ? address.size() + 1 : comma + 1;
    return !entry.empty();
  };
  auto peek_entry_empty = [&]() {
    if (next > address.size()) return true;
    const auto comma = address.find(',', next);
    return (comma == std::string::npos ? address.size() : comma) == next;
  };

  std::string entry;
  while (take_entry(entry)) {
    const auto colon = entry.find(':');
    const std::string host = entry.substr(0, colon);
    std::string port = colon == std::string::npos ? std::string() : entry.substr(colon + 1);
    if (port.empty()) port = service;
    LogFmt("- connecting to \"%s\":\"%s\"", host.c_str(), port.c_str());
    try {
      socket = std::make_unique<TZSocket>(host, port, false);
      LogFmt("- connected to \"%s\":\"%s\"", host.c_str(), port.c_str());
      break;
    } catch (const std::exception& e) {
      LogFmt("- failed to connect: \"%s\"", e.what());
      if (peek_entry_empty()) throw;
    }
    // Unsigned subtraction gives the right elapsed time even when the tick counter wraps.
    if (platform::TickCount() - start > static_cast<uint32_t>(connect_time)) break;
  }
  // Reached when the time limit ended the loop before any entry connected.
  if (!socket) throw ESocketError(std::string("Истек таймаут при установке соединения с сервером"_w1251), 0);

  // Uses the given time-out, or the socket's own, but never less than base_timeout. For example, t
  // = 0, a socket default of 10000 and a base of 20000 give 20000.
  const int32_t wanted = t > 0 ? t : socket->Timeout();
  socket->SetTimeout(wanted > base_timeout ? wanted : base_timeout);

  // The crypto profile is opened when a server certificate is named, or for an access point with
  // PROFILENAME given.
  if (!server_cert.empty() || (IsAccessPoint() && profile_given)) OpenCryptoProfile();
}

void TConnection::OpenSerial(int32_t t) {
  // A BAUDRATE that does not parse as a decimal is passed on as -1.
  const auto baud = ParseDecimal(service);
  comm_stream = std::make_unique<TCommStream>(address, baud.value_or(-1), 0);
  comm_stream->SetWriteTimeout(static_cast<uint32_t>(base_timeout));
  if (t > 0) comm_stream->SetReadTimeout(static_cast<uint32_t>(t));
}

void TConnection::OpenPipe(int32_t t) {
  pipe = std::make_unique<TZNamedPipe>(address, service);
  if (t > 0) pipe->SetTimeout(t);
}

// Plain TCP is ready as soon as OpenSocket returns, because the socket is already connected.
// Serial connects here, and an access point with a provider sets up its secure channel here.
bool TConnection::IsReady() {
  switch (kind) {
    case ConnectionKind::kSerial:
      return comm_stream && comm_stream->Connect();
    case ConnectionKind::kTcp:
      return true;
    case ConnectionKind::kNamedPipe:
      return pipe && pipe->Connected();
    case ConnectionKind::kAccessPoint:
      return HasProvider() ? SetupSecureChannel() : true;
  }
  return false;
}

void TConnection::CloseTransport() {
  if (comm_stream) comm_stream->Disconnect();
  if (pipe) pipe->Disconnect();
  if (socket) socket->Disconnect();
}

void TConnection::FreeTransport() {
  comm_stream.reset();
  pipe.reset();
  if (socket) {
    try {
      // Only the socket's destruction is guarded, because closing it may throw.
      socket.reset();
    } catch (...) {
      // A failing close leaves nothing to do: the handle is gone either way.
    }
  }
  FreeCrypto();
}

// Used to reconnect with the stored settings. Any failure, from freeing, opening or readiness,
// becomes false.
bool TConnection::Reopen() {
  try {
    FreeTransport();
    Open(address, service, read_timeout, base_timeout);
    return IsReady();
  } catch (...) {
    return false;
  }
}

}  // namespace grx
