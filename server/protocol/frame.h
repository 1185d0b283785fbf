// The message frame on the server's side: three big-endian words (type word, length word,
// uncompressed length) and the body. Request headers are checked against a limit before any
// body memory is taken; compressed bodies are inflated to exactly the announced size and no
// further; replies are compressed when that pays and leave as one buffer.
//
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

#include "protocol/messages.h"

namespace qx {

// The largest body, compressed or inflated, that the server accepts.
inline constexpr uint32_t kMaxBodyBytes = 64u << 20;
inline constexpr std::size_t kHeaderBytes = 12;

class EFrameError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RequestHeader {
  uint32_t type = 0;
  bool signed_body = false;
  bool encrypted = false;
  uint32_t length = 0;
  uint32_t uncompressed = 0;
};

// Access-point connections carry the flags in the type word; others mark an encrypted body in
// the length word. Throws EFrameError for a length or uncompressed length above the limit and
// for an uncompressed length below the length of a body that is not encrypted.
RequestHeader DecodeRequestHeader(const uint8_t* raw, ListenerKind kind);

// The request with its body inflated when the header says it is compressed. Throws
// EFrameError for a body that does not inflate to exactly the announced size.
Request ExpandRequest(const RequestHeader& header, std::vector<uint8_t> body);

// The reply as it travels. With corrupt_compressed a compressed body is damaged on purpose
// (fault injection), so that the client's inflate fails.
std::vector<uint8_t> EncodeReply(const Reply& reply, bool corrupt_compressed);

}  // namespace qx
