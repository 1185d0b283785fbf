/*
 * Sends one request frame and reads one reply frame over whichever transport the session uses.
 * Exchange runs GuardedAttempt, which wraps Attempt and turns exceptions into result codes.
 * Attempt compresses and then encrypts the body collected in session.request, frames it with the
 * three header words it keeps in session.header, and writes it. It then reads the reply into the
 * session's reply buffer, decrypting before inflating. On a transport failure Exchange reconnects
 * once, and any final failure marks the session disconnected and closes its transport;
 * SendSetupMessage is the separate, fully logged path the secure-channel set-up uses.
 */
#include "api/exchange.h"

#include <new>

#include "api/byte_reader.h"
#include "api/error_codes.h"
#include "api/reconnect.h"
#include "api/session_crypto.h"
#include "coding/gzlib.h"
#include "platform/format.h"
#include "platform/last_error.h"
#include "platform/win1251.h"
#include "transport/comm_stream.h"
#include "transport/tz_named_pipe.h"
#include "transport/tz_socket.h"

namespace grx {

namespace {
// Compared with an ESocketError's HelpContext to tell a read time-out from other socket failures.
constexpr int kSocketTimeoutCode = 10060;
}  // namespace

// Logon, structure and the two set-up step types have no name here and give "".
const char* MessageLogName(uint32_t type) {
  switch (type) {
    case kMsgTransaction: return "GRXExecTrans";
    case kMsgOpenTable: return "GRXOpenTable";
    case kMsgCloseTable: return "GRXCloseTable";
    case kMsgRefresh: return "GRXRefresh";
    case kMsgGetSnapshot: return "GRXGetSeqNums";
    case kMsgSetSnapshot: return "GRXSetSeqNums";
    case kMsgRelogon: return "GRXReconnect";
    case kMsgLogoff: return "GRXLogoff";
    case kMsgGetExtData: return "GRXGetExtData";
    case kMsgTransactionIp: return "GRXExecTransIP";
    case kMsgSignedTransaction: return "GRSignedExec";
    default: return "";
  }
}

void EncodeHeader(uint8_t* out, uint32_t type_word, uint32_t length_word, uint32_t uncompressed) {
  PutBe32(out, type_word);
  PutBe32(out + 4, length_word);
  PutBe32(out + 8, uncompressed);
}

// Example: a 600-byte body that compresses to 550 bytes is kept as is, because 550 + 100 >= 600;
// one that compresses to 450 bytes is replaced, because 450 + 100 < 600. Bodies of 512 bytes or
// fewer are not compressed at all.
bool CompressIfWorthIt(std::span<const uint8_t> body, std::vector<uint8_t>& compressed) {
  if (body.size() <= kCompressThreshold) return false;
  const ByteBlock block = CompressBuffer(body);
  if (block.Size() + kCompressMinSaving >= body.size()) return false;
  compressed.assign(block.Data(), block.Data() + block.Size());
  return true;
}

// A missing transport object writes nothing, and the 0 it gives reads as a short write, which
// Attempt turns into -6.
int32_t TransportWrite(TConnection& session, const void* data, int32_t count) {
  switch (session.kind) {
    case ConnectionKind::kSerial:
      return session.comm_stream ? session.comm_stream->Write(data, count) : 0;
    case ConnectionKind::kNamedPipe:
      return session.pipe ? session.pipe->Write(data, count) : 0;
    case ConnectionKind::kTcp:
    case ConnectionKind::kAccessPoint:
      try {
        return session.socket ? session.socket->Write(data, count) : 0;
      } catch (const std::exception&) {
        return 0;  // every socket write failure reads as a short write
      }
  }
  return 0;
}

// Other socket read errors become a 0 count and so a -7. The rethrown time-out reaches
// GuardedAttempt, which maps ESocketError to -15.
int32_t TransportRead(TConnection& session, void* data, int32_t count) {
  switch (session.kind) {
    case ConnectionKind::kSerial:
      return session.comm_stream ? session.comm_stream->Read(data, count) : 0;
    case ConnectionKind::kNamedPipe:
      return session.pipe ? session.pipe->Read(data, count) : 0;
    case ConnectionKind::kTcp:
    case ConnectionKind::kAccessPoint:
      try {
        return session.socket ? session.socket->Read(data, count) : 0;
      } catch (const ESocketError& e) {
        if (e.HelpContext() == kSocketTimeoutCode) throw;  // a time-out is reported as such
        return 0;
      }
  }
  return 0;
}

namespace {

// Decoded reply header.
struct ReplyHeader {
  uint32_t code;
  uint32_t length;
  uint32_t uncompressed;
  bool encrypted;
};

// Access points carry both flag bits in the code word and both are stripped from it; other kinds
// carry only the encrypted bit, in the length word. Example, access point: code 0xC0000003 decodes
// to code 3 with encrypted set.
ReplyHeader DecodeReplyHeader(const TConnection& session, const uint8_t* raw) {
  ReplyHeader h{GetBe32(raw), GetBe32(raw + 4), GetBe32(raw + 8), false};
  if (session.IsAccessPoint()) {
    h.encrypted = (h.code & kEncryptedFlag) != 0;
    h.code &= ~kFlagMask;
  } else {
    h.encrypted = (h.length & kEncryptedFlag) != 0;
    h.length &= ~kEncryptedFlag;
  }
  return h;
}

// Makes the reply buffer hold `body`, growing it as needed.
void StoreReply(TConnection& session, std::span<const uint8_t> body) {
  // The body may come from a temporary (the decrypted or inflated copy), so it is copied in and
  // reply_size is set to the new length.
  session.GrowReplyBuffer(body.size());
  if (!body.empty()) std::copy(body.begin(), body.end(), session.ReplyBuffer());
  session.reply_size = body.size();
}

// A reply without a body reads as an empty result block, so that nobody takes the previous
// reply still lying in the buffer for this one.
void StoreEmptyReply(TConnection& session) {
  // Four zero bytes give ResultBlockText a count of 0, so it gives an empty text.
  session.GrowReplyBuffer(4);
  PutLe32(session.ReplyBuffer(), 0);
  session.reply_size = 0;
}

// One attempt: send the request, receive the reply. Gives 0, -6 or -7; raises on other
// failures.
int32_t Attempt(TConnection& session, uint32_t type, uint32_t flags) {
  // Order: compress, then encrypt, then frame. The third header word is always the size before
  // compression, and the receiver inflates whenever the body it ends up with is shorter than that.
  std::span<const uint8_t> body = session.request.Body();
  const auto uncompressed = static_cast<uint32_t>(body.size());
  uint32_t type_word = type | flags;

  std::vector<uint8_t> compressed;
  if (CompressIfWorthIt(body, compressed)) body = compressed;

  std::vector<uint8_t> encrypted;
  uint32_t length_flag = 0;
  // An empty body is never encrypted, so its length word stays 0 and no body is written.
  if (!body.empty() && ShouldEncrypt(session)) {
    EncryptBody(session, body, encrypted);
    body = encrypted;
    // The encrypted bit goes where DecodeReplyHeader looks for it on the same kind of connection:
    // the type word for access points, the length word otherwise.
    if (session.IsAccessPoint())
      type_word |= kEncryptedFlag;
    else
      length_flag = kEncryptedFlag;
  }
  const auto n = static_cast<uint32_t>(body.size());
  // session.header holds the request's words until the reply arrives, then the reply's decoded
  // words.
  session.header[0] = type_word;
  session.header[1] = n | length_flag;
  session.header[2] = uncompressed;

  if (session.IsTcp()) {
    // Header and body leave in one write so that they travel in one segment.
    std::vector<uint8_t> frame(12 + body.size());
    EncodeHeader(frame.data(), session.header[0], session.header[1], session.header[2]);
    std::copy(body.begin(), body.end(), frame.begin() + 12);
    const auto total = static_cast<int32_t>(frame.size());
    if (TransportWrite(session, frame.data(), total) != total) return kWriteError;
  } else {
    uint8_t raw[12];
    EncodeHeader(raw, session.header[0], session.header[1], session.header[2]);
    if (TransportWrite(session, raw, 12) != 12) return kWriteError;
    if (n > 0 && TransportWrite(session, body.data(), static_cast<int32_t>(n)) != static_cast<int32_t>(n))
      return kWriteError;
  }

  // The cleared last error makes LogTransportError log the read time-out line rather than an older
  // system error code.
  if (session.kind == ConnectionKind::kNamedPipe && !session.pipe->WaitForData(session.pipe->Timeout())) {
    platform::SetLastError(0);
    return kReadError;
  }
  uint8_t raw[12];
  if (TransportRead(session, raw, 12) != 12) return kReadError;
  const ReplyHeader reply = DecodeReplyHeader(session, raw);
  session.header[0] = reply.code;
  session.header[1] = reply.length;
  session.header[2] = reply.uncompressed;

  std::size_t length = reply.length;
  if (length > 0) {
    session.GrowReplyBuffer(length);
    if (TransportRead(session, session.ReplyBuffer(), static_cast<int32_t>(length)) != static_cast<int32_t>(length))
      return kReadError;
  }
  // reply_size first holds the body as received. Decryption then inflation replace it, in the
  // reverse of the sender's order.
  session.reply_size = length;
  if (reply.encrypted) {
    std::vector<uint8_t> plain;
    DecryptBody(session, std::span<const uint8_t>(session.ReplyBuffer(), length), plain);
    StoreReply(session, plain);
    length = plain.size();
  }
  // Example: 300 bytes left after decryption with an uncompressed word of 1200 are inflated to
  // 1200 bytes. A body at least as long as the word is taken as not compressed.
  if (length < reply.uncompressed) {
    const ByteBlock inflated =
        DecompressBuffer(std::span<const uint8_t>(session.ReplyBuffer(), length), static_cast<int32_t>(reply.uncompressed));
    StoreReply(session, inflated.Bytes());
    length = inflated.Size();
  }
  if (length == 0) StoreEmptyReply(session);
  return kOk;
}

// Runs one attempt and turns what it raises into a result code.
int32_t GuardedAttempt(TConnection& session, uint32_t type, uint32_t flags) {
  // Cleared first, so a success never carries the text of an earlier failure.
  session.last_error_text.clear();
  try {
    return Attempt(session, type, flags);
  } catch (const std::bad_alloc&) {
    session.last_error_text = "Out of memory";
    return kOutOfMemory;
  } catch (const EZlibError& e) {
    session.last_error_text = e.what();
    return kZlibError;
  } catch (const ESocketError& e) {
    // Only the read time-out that TransportRead lets through arrives here as ESocketError, and it
    // becomes -15.
    session.last_error_text = e.what();
    return kTimeout;
  } catch (const std::exception& e) {
    if (IsCryptoError(e)) {
      session.last_error_text = CryptoErrorLogText(e);
      session.Log(session.last_error_text);
      return kCryptoError;
    }
    session.last_error_text = e.what();
    return kUnknownError;
  }
}

// A time-out counts as a transport failure, so it too leads to a reconnect.
bool IsTransportFailure(int32_t result) { return result == kWriteError || result == kReadError || result == kTimeout; }

}  // namespace

// Trace: attempt 1 gives -7, the reconnect succeeds, and attempt 2 gives 0, so the result is 0. If
// attempt 2 gives -6 instead, the session has already reconnected, so the result becomes -19. A
// failed reconnect stops the loop and restores the system error saved before it, so the log shows
// the original failure. A crypto error stops at once. Other failures are tried again, without a
// reconnect, until three attempts are used. Logon, relogon and logoff get one attempt and no
// reconnect.
int32_t Exchange(TConnection& session, uint32_t type, uint32_t flags) {
  int attempts = 3;
  bool reconnected = false;
  int32_t result;
  do {
    result = GuardedAttempt(session, type, flags);
    --attempts;
    if (type == kMsgLogon || type == kMsgRelogon || type == kMsgLogoff) attempts = -1;  // never repeated
    if (IsTransportFailure(result) && attempts >= 0) {
      if (reconnected) {
        attempts = 0;
        result = kTooSlow;
      } else {
        const platform::SavedLastError saved;
        if (Reconnect(session, session.retries)) {
          reconnected = true;
        } else {
          attempts = 0;
          saved.Restore();
        }
      }
    }
  } while (result != kOk && result != kCryptoError && attempts > 0);

  // Only success clears the request builder; after a failure the request is still there.
  if (result == kOk) {
    session.request.Clear();
    return result;
  }
  // On a serial line whose data-set-ready signal is off, the failure is logged as "DSR=OFF" and
  // reported as a time-out instead.
  if (result == kWriteError || result == kReadError) {
    const auto dsr = session.kind == ConnectionKind::kSerial && session.comm_stream
                         ? session.comm_stream->Handle().DataSetReady()
                         : std::optional<bool>();
    if (dsr.has_value() && !*dsr) {
      session.Log("DSR=OFF", true);
      result = kTimeout;
    } else {
      LogTransportError(session, result == kWriteError);
    }
  }
  // Every failure code, including -19 and -20, leaves the session disconnected with its transport
  // closed.
  session.connected = false;
  session.CloseTransport();
  return result;
}

// A serial stream keeps its own last error, which is taken and so cleared; the other kinds use the
// thread's system error. A code of 0 gives the time-out line.
void LogTransportError(TConnection& session, bool is_write) {
  const int code = session.kind == ConnectionKind::kSerial && session.comm_stream
                       ? session.comm_stream->TakeLastError()
                       : platform::LastError();
  if (code != 0) {
    session.Log(Format("Win32 error %d: %s", code, platform::SystemErrorText(code).c_str()), true);
  } else {
    session.Log(is_write ? "Истек таймаут при записи"_w1251 : "Истек таймаут при чтении"_w1251, true);
  }
}

// The count is clipped to the bytes present. Example: a count of 50 with 20 bytes left gives those
// 20 bytes. A count of 0 or less, or a body too short for the count, gives "".
std::string ResultBlockText(const TConnection& session) {
  ByteReader reader(session.ReplyBody());
  try {
    const int32_t n = reader.ReadInt();
    if (n <= 0) return {};
    const auto count = static_cast<std::size_t>(n) < reader.Left() ? static_cast<std::size_t>(n) : reader.Left();
    const auto bytes = reader.ReadBytes(count);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } catch (const EProtocolError&) {
    return {};
  }
}

// For step 1, a 44-byte block follows the library's data. It holds the server name in its first 32
// bytes and the user id in the next 12, both cut to fit and zero-padded. The header and body
// always go in two writes, and neither is encrypted.
bool SendSetupMessage(TConnection& session, uint32_t type, std::span<const uint8_t> data, std::vector<uint8_t>& reply) {
  session.LogFmt("  - send(msgtype=0x%x, len=%d) invoked", type, static_cast<int>(data.size()));
  std::vector<uint8_t> body(data.begin(), data.end());
  session.LogFmt("    - preparing %d bytes of data", static_cast<int>(data.size()));
  if (type == kMsgSetupStep1) {
    uint8_t init[44] = {};
    std::copy_n(session.server_name.begin(), std::min<std::size_t>(session.server_name.size(), 32), init);
    std::copy_n(session.user_id.begin(), std::min<std::size_t>(session.user_id.size(), 12), init + 32);
    body.insert(body.end(), init, init + 44);
    session.LogFmt("    - preparing %d bytes of TInitStruct", 44);
  }
  const auto uncompressed = static_cast<uint32_t>(body.size());
  if (body.size() > kCompressThreshold) {
    session.Log("    - compressing output data");
    const ByteBlock block = CompressBuffer(body);
    session.LogFmt("    - data compressed from %d to %d bytes", static_cast<int>(body.size()), static_cast<int>(block.Size()));
    if (block.Size() + kCompressMinSaving < body.size()) {
      session.Log("    - size reduced, using compressed output data");
      body.assign(block.Data(), block.Data() + block.Size());
    }
  }
  const auto n = static_cast<int32_t>(body.size());
  uint8_t raw[12];
  EncodeHeader(raw, type, static_cast<uint32_t>(n), uncompressed);
  session.LogFmt("    - sending %d bytes of header over network", 12);
  int32_t sent = TransportWrite(session, raw, 12);
  if (sent == 12) {
    session.LogFmt("    - sending %d bytes of data over network", n);
    sent = n > 0 ? TransportWrite(session, body.data(), n) : 0;
    if (sent != n) {
      session.LogFmt("  - send failed: only %d bytes were sent", sent);
      return false;
    }
  } else {
    session.LogFmt("  - send failed: only %d bytes were sent", sent);
    return false;
  }

  session.LogFmt("    - reading %d bytes of header over network", 12);
  const int32_t header_got = TransportRead(session, raw, 12);
  if (header_got != 12) {
    session.LogFmt("  - read failed: only %d bytes were read", header_got);
    return false;
  }
  const uint32_t code = GetBe32(raw);
  // The encrypted bit is stripped but not acted on. The reply is inflated whenever the announced
  // size differs from the received length.
  const uint32_t length = GetBe32(raw + 4) & ~kEncryptedFlag;
  const uint32_t announced = GetBe32(raw + 8);
  try {
    reply.assign(length, 0);
    session.LogFmt("    - reading %d bytes of data over network", static_cast<int>(length));
    const int32_t got = length > 0 ? TransportRead(session, reply.data(), static_cast<int32_t>(length)) : 0;
    if (got != static_cast<int32_t>(length)) {
      session.LogFmt("  - read failed: only %d bytes were read", got);
      reply.clear();
      return false;
    }
    if (announced != length) {
      session.LogFmt("    - received data is compressed, decompressing %d bytes of data", static_cast<int>(length));
      const ByteBlock inflated = DecompressBuffer(reply, static_cast<int32_t>(announced));
      session.LogFmt("    - decompressed from %d to %d bytes", static_cast<int>(length), static_cast<int>(inflated.Size()));
      reply.assign(inflated.Data(), inflated.Data() + inflated.Size());
    }
  } catch (const std::exception& e) {
    session.LogFmt("  - send() raised exception: \"%s\"", e.what());
    reply.clear();
    throw;
  }
  // 254 is the only reply code that gives the step data back. Any other code means the body
  // carries the server's error text.
  if (code == 254) {
    session.LogFmt("  - send() returned %d bytes from server", static_cast<int>(reply.size()));
    return true;
  }
  ByteReader reader(reply);
  std::string text;
  try {
    text = reader.ReadStr();
  } catch (const EProtocolError&) {
    // When the body is not a well-formed string, the text is taken as everything after its first
    // four bytes, or "" when the body is shorter.
    text.assign(reply.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(4, reply.size())), reply.end());
  }
  session.server_error_text = text;
  session.LogFmt("  - send() returned error string from Vorna QX: \"%s\"", text.c_str());
  reply.clear();
  return false;
}

}  // namespace grx
