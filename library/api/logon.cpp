// Opening a session (after its parameters are read), the logon, the clock step, the logoff.
#include <new>

#include "api/connect_list.h"
#include "api/error_codes.h"
#include "api/exchange.h"
#include "api/message_buffer.h"
#include "api/parameter_string.h"
#include "api/server_clock.h"
#include "api/session_calls.h"
#include "api/session_crypto.h"
#include "platform/format.h"
#include "platform/locale_format.h"
#include "platform/paths.h"
#include "platform/win1251.h"
#include "transport/comm_stream.h"
#include "transport/tz_named_pipe.h"
#include "transport/tz_socket.h"

namespace grx {

namespace {

// These are reply codes in the logon answer's first header word that refuse the session. Logon
// turns them into setup error, connect rejected and logon refused, and any other non-zero code
// into server error.
constexpr int kLogonRefusedSetup = 251;
constexpr int kLogonRefusedConnect = 252;
constexpr int kLogonRefusedUser = 253;

// The version is uppercase and zero-padded to eight hex digits, followed by CR LF; for example, a
// version of 0x12AB gives VERSION=$000012AB. The line is put before an access point's logon text.
std::string VersionLine() { return Format("VERSION=$%08X\r\n", static_cast<unsigned>(kProtocolVersion)); }

bool NeedsQuotes(std::string_view line, char separator) {
  for (const char c : line)
    if (c == ' ' || c == '"' || c == separator || c == '\t') return true;
  return false;
}

// The logon text as one log line: lines joined by the list separator, quoted where needed,
// and the password masked with a fixed number of asterisks, so its length does not show.
std::string LogonTextForLog(std::string_view logon_text, char separator) {
  const ParameterString lines(logon_text);
  std::string out;
  for (std::string line : lines.Lines()) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) {
      std::string key = line.substr(0, eq);
      // Keys are compared uppercased, so password= and Password= are masked too; the key keeps its
      // own case in the output.
      for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (key == "PASSWORD") line = line.substr(0, eq + 1) + "********";
    }
    if (!out.empty()) out += separator;
    // Quoted lines double each inner quote, so with separator ';' the lines HOST=h and NAME=a"b
    // become HOST=h;"NAME=a""b".
    if (NeedsQuotes(line, separator)) {
      out += '"';
      for (const char c : line) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    } else {
      out += line;
    }
  }
  return out;
}

void WriteAccessPointCommand(TConnection& session, const char* command, std::string_view text) {
  // Access-point commands start with a 16-byte time stamp from the estimated server time and a
  // zero integer, then the command name and its text as strings.
  session.request.WriteTime(EstimatedServerTime(session));
  session.request.WriteInt(0);
  session.request.WriteStr(command);
  session.request.WriteStr(text);
}

// The logon reply's clock step: measure the server-client difference and, when asked, set
// the local clock to the server's time.
void ClockStep(TConnection& session) {
  const std::span<const uint8_t> body = session.ReplyBody();
  // Only a reply whose third header word is 16 and whose body holds 16 bytes counts as a time
  // stamp. A 15-byte body returns here with no step and no measurement.
  if (session.header[2] != 16 || body.size() < 16) return;
  // The stamp is adopted when SYNCTIME is on or the connection is not secure. So with SYNCTIME=N
  // on a plain connection, the difference is still measured but the clock is left alone.
  const bool adopt = session.sync_time || !session.HasSecureConnection();
  if (adopt) std::copy(body.begin(), body.begin() + 16, std::begin(session.server_time));
  const auto formats = platform::CurrentLocaleFormats();
  // The clock is set only with SYNCTIME; the local time is logged before and after, so the step
  // shows in the log.
  if (session.sync_time) {
    session.LogFmt("- setting server time on client, current time: \"%s\"",
                   platform::FormatTime(platform::LocalNow(), formats).c_str());
    platform::SetLocalClock(DecodeTimeStamp(session.server_time));
    session.LogFmt("- client time modified: \"%s\"", platform::FormatTime(platform::LocalNow(), formats).c_str());
  }
  if (adopt) {
    session.Log("- calculating server-client time difference");
    MeasureTimeDiff(session);
    session.LogFmt("- server-client time difference: %s", TimeDiffText(session.time_diff, formats).c_str());
  }
}

// Steps after the transport is open: the logon and its reply. Gives the handle or a code.
int32_t Logon(std::unique_ptr<TConnection>& owned, std::string& message) {
  TConnection& session = *owned;
  // The transport opened but is not ready. An access point with a server error text reports that
  // text as a setup error; every other case reports the fixed text as connect rejected.
  if (!session.IsReady()) {
    if (session.IsAccessPoint() && !session.server_error_text.empty()) {
      message = session.server_error_text;
      return kSetupError;
    }
    message = std::string("Торговый сервер не доступен"_w1251);
    return kConnectRejected;
  }
  session.connected = true;
  // The logon body is built from position 0 of the request buffer.
  session.request.Clear();
  uint32_t flags = 0;
  // Access points send a LOGON command whose text is the version line plus the caller's
  // parameters, logged with the password masked. Other sessions send only the protocol version
  // and, with a provider, the certificate text.
  if (session.IsAccessPoint()) {
    session.logon_text = VersionLine() + session.parameter_text;
    WriteAccessPointCommand(session, "LOGON", session.logon_text);
    const char separator = platform::CurrentLocaleFormats().list_separator;
    session.LogFmt("- ready to send LOGON(\"%s\")", LogonTextForLog(session.logon_text, separator).c_str());
  } else {
    session.request.WriteInt(kProtocolVersion);
    if (session.HasProvider()) session.request.WriteStr(SessionCertificateText(session));
  }
  int32_t result;
  // Only access points sign the logon; the flag tells Exchange the body is signed.
  if (session.IsAccessPoint() && session.HasProvider()) {
    session.Log("- digitally signing LOGON trasaction");
    SignRequest(session);
    session.Log("- sending signed LOGON trasaction");
    flags = kSignedFlag;
  } else {
    session.Log("- sending unsigned LOGON trasaction");
  }
  result = Exchange(session, kMsgLogon, flags);
  session.LogFmt("- LOGON transaction sent, return result: %d", result);
  // Transport failures keep Exchange's code; the message prefers the session's own error text over
  // the generic text for the code.
  if (result != kOk) {
    message = session.last_error_text.empty() ? std::string(ErrorText(result)) : session.last_error_text;
    return result;
  }
  // The first header word is the server's answer code.
  switch (session.header[0]) {
    case 0: {
      // The clock step runs before the session enters the table, so the handle is returned only
      // after it.
      ClockStep(session);
      // Add takes ownership and gives the slot number. owned is empty afterwards, so the session
      // is reached again through the table to log.
      const int32_t handle = TConnectList::Instance().Add(std::move(owned));
      TConnection* added = TConnectList::Instance().Lookup(handle).session;
      if (added != nullptr) added->Log("Connected to QXServer", true);
      return handle;
    }
    case kLogonRefusedSetup: result = kSetupError; break;
    case kLogonRefusedConnect: result = kConnectRejected; break;
    case kLogonRefusedUser: result = kLogonRefused; break;
    default: result = kServerError; break;
  }
  // Refusals carry the server's text in a result block. owned still holds the session, which
  // ConnectSession's unique_ptr frees on return.
  message = ResultBlockText(session);
  return result;
}

}  // namespace

// Must be called inside a catch handler: the bare throw rethrows the exception being handled, and
// with none active it would call std::terminate. The first matching handler wins. connecting picks
// the code set: during connect, open and config errors are setup errors and socket and pipe errors
// are rejections; afterwards, socket errors are time-outs and the rest are unknown.
int32_t MapCurrentException(std::string& text, bool connecting) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    text = "Out of memory";
    return kOutOfMemory;
  } catch (const ECommOpenError& e) {
    text = e.what();
    return connecting ? kSetupError : kUnknownError;
  } catch (const ECommConfigError& e) {
    text = e.what();
    return connecting ? kSetupError : kUnknownError;
  } catch (const ESocketError& e) {
    text = e.what();
    return connecting ? kConnectRejected : kTimeout;
  } catch (const EPipeError& e) {
    text = e.what();
    return connecting ? kConnectRejected : kUnknownError;
  } catch (const std::exception& e) {
    // Crypto failures arrive as std::exception and are told apart by IsCryptoError.
    if (IsCryptoError(e)) {
      text = CryptoErrorLogText(e);
      return kCryptoError;
    }
    text = e.what();
    return kUnknownError;
  } catch (...) {
    text.clear();
    return kUnknownError;
  }
}

int32_t ConnectSession(std::string_view params_text, char* message_buffer) {
  // The session is owned here until Logon hands it to the table; every early return or exception
  // frees it.
  auto owned = std::make_unique<TConnection>();
  TConnection& session = *owned;
  std::string message;
  int32_t result;
  try {
    const ParameterString params(params_text);
    session.parameter_text = std::string(params_text);
    // With neither PORT nor HOST there is no way to connect, so the call fails before any log file
    // exists.
    if (params.Value("PORT").empty() && params.Value("HOST").empty()) {
      CopyToMessageBuffer(message_buffer, "Неизвестный способ соединения"_w1251);
      return kSetupError;
    }
    // Configure must run first, because the log file name is built from the configured address and
    // service.
    session.Configure(params);
    const std::string log_path = session.LogFileName();
    if (!session.OpenLog(log_path)) {
      CopyToMessageBuffer(message_buffer, Format("Ошибка при открытии log-файла %s"_w1251.data(), log_path.c_str()));
      return kLogFileError;
    }
    session.WriteLogHeader();
    session.request.Clear();
    // Opens the socket or pipe with the session's read time-out. Failures throw and are mapped
    // below with connecting set.
    session.Open(session.address, session.service, session.read_timeout, kBaseTimeout);
    result = Logon(owned, message);
    // Non-negative results are handles. Negative ones fall through to be logged and copied into
    // the caller's buffer, cut to 255 bytes.
    if (result >= 0) return result;
  } catch (...) {
    result = MapCurrentException(message, true);
  }
  session.Log(message, true);
  CopyToMessageBuffer(message_buffer, message);
  return result;
}

void SendLogoff(TConnection& session) {
  uint32_t flags = 0;
  try {
    // Only access points build a LOGOFF body, signed when a provider is present; other sessions
    // add nothing to the body here.
    if (session.IsAccessPoint()) {
      session.request.Clear();
      WriteAccessPointCommand(session, "LOGOFF", "");
      if (session.HasProvider()) {
        SignRequest(session);
        flags = kSignedFlag;
      }
    }
  } catch (...) {
    return;  // a logoff that cannot be built is skipped; the session is freed anyway
  }
  // The result is not checked, so a failed logoff is not reported.
  Exchange(session, kMsgLogoff, flags);
}

}  // namespace grx
