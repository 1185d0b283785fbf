/*
 * Retries a lost session by pausing, reopening the transport and sending one relogon, then reading
 * the reply header and body into the session's header words and reply buffer. An access-point
 * session sends a stamped text message, sealed when it has a provider. Other sessions send the
 * protocol version and the server time stamp they already hold. The series ends on success, on a
 * server refusal, when attempts run out, or once the session's connect time has passed.
 */
#include "api/reconnect.h"

#include <atomic>

#include "api/error_codes.h"
#include "api/exchange.h"
#include "api/server_clock.h"
#include "api/session_crypto.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "transport/tz_named_pipe.h"

namespace grx {

namespace {

// Atomic, so a test may set the pause while Reconnect reads it on another thread.
std::atomic<uint32_t> g_pause_ms{5000};

// The relogon message: header words and body.
struct Relogon {
  uint32_t type_word = kMsgRelogon;
  uint32_t uncompressed = 0;
  TOutStream body;
};

void BuildRelogon(TConnection& session, Relogon& out) {
  if (session.IsAccessPoint()) {
    out.body.WriteTime(EstimatedServerTime(session));
    out.body.WriteInt(0);
    out.body.WriteStr("RELOGON");
    out.body.WriteStr(session.logon_text);
    if (session.HasProvider()) {
      const SealResult sealed = SealRequest(session, out.body);
      // Sealing may compress and encrypt the body, so the seal's flags join the type word and its
      // uncompressed length is sent instead of the body length.
      out.type_word |= sealed.flags;
      out.uncompressed = sealed.uncompressed;
    } else {
      out.uncompressed = static_cast<uint32_t>(out.body.Position());
    }
  } else {
    out.body.WriteInt(kProtocolVersion);
    out.body.WriteBytes(session.server_time, sizeof session.server_time);
    out.uncompressed = static_cast<uint32_t>(out.body.Position());
  }
}

// One relogon over the freshly opened transport. Gives 0 on success, 1 when the attempt
// failed and the series may go on, 2 when the server refused and the series stops.
int RelogonAttempt(TConnection& session) {
  Relogon relogon;
  BuildRelogon(session, relogon);
  const auto length = static_cast<int32_t>(relogon.body.Position());
  uint8_t raw[12];
  EncodeHeader(raw, relogon.type_word, static_cast<uint32_t>(length), relogon.uncompressed);
  if (TransportWrite(session, raw, 12) != 12) return 1;
  if (length > 0 && TransportWrite(session, relogon.body.Memory(), length) != length) return 1;

  // A named pipe is waited on for the pipe's timeout first, and an empty wait fails this attempt
  // before any read.
  if (session.kind == ConnectionKind::kNamedPipe && !session.pipe->WaitForData(session.pipe->Timeout())) return 1;
  if (TransportRead(session, raw, 12) != 12) return 1;
  const uint32_t type_word = GetBe32(raw);
  const uint32_t reply_length = GetBe32(raw + 4);
  const uint32_t uncompressed = GetBe32(raw + 8);
  const bool encrypted = session.IsAccessPoint() && (type_word & kEncryptedFlag) != 0;
  const uint32_t code = type_word & ~kFlagMask;
  // Stored before the body is read, so the header words describe this reply even when reading its
  // body fails.
  session.header[0] = code;
  session.header[1] = reply_length;
  session.header[2] = uncompressed;
  if (reply_length > 0) {
    session.GrowReplyBuffer(reply_length);
    if (TransportRead(session, session.ReplyBuffer(), static_cast<int32_t>(reply_length)) !=
        static_cast<int32_t>(reply_length))
      return 1;
  }
  session.reply_size = reply_length;
  std::size_t body_length = reply_length;
  // Only an access-point reply with the encrypted flag is decrypted, and only when a secure
  // connection exists. The plain text then replaces the reply and its size.
  if (encrypted && session.HasSecureConnection()) {
    std::vector<uint8_t> plain;
    DecryptBody(session, session.ReplyBody(), plain);
    session.GrowReplyBuffer(plain.size());
    std::copy(plain.begin(), plain.end(), session.ReplyBuffer());
    session.reply_size = body_length = plain.size();
  }
  if (code != 0) {
    // An equal uncompressed length means the body arrived uncompressed and its result block can be
    // read; otherwise only the refusal itself is logged.
    if (uncompressed == body_length)
      session.Log("Reconnect error: " + ResultBlockText(session), true);
    else
      session.Log("Reconnect error. Error message is anavailable because of compression");
    return 2;
  }
  return 0;
}

}  // namespace

void SetReconnectPauseForTesting(uint32_t milliseconds) { g_pause_ms = milliseconds; }

bool Reconnect(TConnection& session, int32_t attempts) {
  if (attempts < 1) return false;
  const uint32_t start = platform::TickCount();
  int32_t k = 1;
  int32_t remaining = attempts;
  bool ok = false;
  for (;;) {
    // k rises as remaining falls, so k + remaining - 1 stays equal to attempts, giving "1/3",
    // "2/3" and "3/3".
    session.Log(Format("Reconnecting to QX Server, attempt %d/%d...", k, k + remaining - 1), true);
    ++k;
    platform::SleepMs(g_pause_ms);
    bool stop = false;
    try {
      if (session.Reopen()) {
        const int outcome = RelogonAttempt(session);
        ok = outcome == 0;
        stop = outcome == 2;
      }
    } catch (...) {
      ok = false;  // any failure fails this attempt only
    }
    --remaining;
    if (ok || stop || remaining < 1) break;
    // Checked only after a failed attempt, so an attempt that has started always finishes. Each
    // round costs at least the pause, so with 60000 ms and the 5000 ms pause at most 13 attempts
    // start.
    if (platform::TickCount() - start > static_cast<uint32_t>(session.connect_time)) break;
  }
  if (ok) session.Log("Reconnected OK.", true);
  return ok;
}

}  // namespace grx
