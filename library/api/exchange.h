// The message exchange: one request from the session's request builder, one reply into its
// reply buffer, over the session's transport.
//
// Frame, both directions: three big-endian 32-bit words (type word, length word, uncompressed
// length) and the body. Bodies above 512 bytes are compressed when that saves more than 100
// bytes. A transport failure reconnects once per call and sends the request again; a second
// one gives -19. After a failure the session is broken.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "api/connection.h"

namespace grx {

// Message types of requests.
enum MessageType : uint32_t {
  kMsgLogon = 1,
  kMsgStructure = 2,
  kMsgTransaction = 3,
  kMsgOpenTable = 4,
  kMsgCloseTable = 5,
  kMsgRefresh = 6,
  kMsgGetSnapshot = 7,
  kMsgSetSnapshot = 8,
  kMsgRelogon = 9,
  kMsgLogoff = 10,
  kMsgGetExtData = 11,
  kMsgTransactionIp = 12,
  kMsgSignedTransaction = 13,
  kMsgSetupStep1 = 14,
  kMsgSetupStep3 = 15,
};

inline constexpr uint32_t kSignedFlag = 0x40000000;
inline constexpr uint32_t kEncryptedFlag = 0x80000000;
inline constexpr uint32_t kFlagMask = kSignedFlag | kEncryptedFlag;

// Bodies above this size are offered to compression.
inline constexpr std::size_t kCompressThreshold = 512;
// Compression is kept only when it saves more than this.
inline constexpr std::size_t kCompressMinSaving = 100;

// The name under which a message type appears in log lines ("" for types without one).
const char* MessageLogName(uint32_t type);

// Sends the body collected in session.request as a message of this type and reads the reply.
// Gives 0 or an error code; see the header comment.
int32_t Exchange(TConnection& session, uint32_t type, uint32_t flags);

// The exchange used while a secure connection is being set up (types 14 and 15): logs each
// step, never encrypts or retries. Gives true and the reply body on reply code 254.
bool SendSetupMessage(TConnection& session, uint32_t type, std::span<const uint8_t> data,
                      std::vector<uint8_t>& reply);

// Writes "Win32 error %d: %s" or the time-out line for a failed read or write.
void LogTransportError(TConnection& session, bool is_write);

// Transport I/O with each kind's failure forms turned into short counts (a socket read
// time-out passes on as ESocketError).
int32_t TransportWrite(TConnection& session, const void* data, int32_t count);
int32_t TransportRead(TConnection& session, void* data, int32_t count);

// Compresses body when the rule says so; gives true and the compressed bytes then.
bool CompressIfWorthIt(std::span<const uint8_t> body, std::vector<uint8_t>& compressed);

// Frame header words, big-endian on the wire.
void EncodeHeader(uint8_t* out, uint32_t type_word, uint32_t length_word, uint32_t uncompressed);

// The reply's result block: the text after the count, within the body that arrived.
std::string ResultBlockText(const TConnection& session);

}  // namespace grx
