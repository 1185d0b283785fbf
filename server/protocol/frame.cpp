/*
 * Turns the raw 12-byte header of a request into a checked RequestHeader, inflates a compressed
 * request body, and lays out a reply as one buffer. A connection calls DecodeRequestHeader first,
 * reads exactly `length` body bytes, then hands both to ExpandRequest. Encrypted bodies skip
 * inflation here; their `uncompressed` word is kept in the Request for later. EncodeReply sends a
 * sealed body unchanged and otherwise compresses the body when that pays.
 */
#include "protocol/frame.h"

#include <zlib.h>

#include <string>

#include "api/exchange.h"
#include "api/out_stream.h"

namespace qx {

// `raw` must hold at least kHeaderBytes bytes. Its three words are read big-endian as type, length
// and uncompressed length.
RequestHeader DecodeRequestHeader(const uint8_t* raw, ListenerKind kind) {
  const uint32_t type_word = grx::GetBe32(raw);
  const uint32_t length_word = grx::GetBe32(raw + 4);
  RequestHeader h;
  h.uncompressed = grx::GetBe32(raw + 8);
  // The type loses its flag bits for both kinds, so a flagged access-point logon still compares
  // equal to message_type::kLogon.
  h.type = type_word & ~grx::kFlagMask;
  if (kind == ListenerKind::kAccessPoint) {
    h.signed_body = (type_word & grx::kSignedFlag) != 0;
    h.encrypted = (type_word & grx::kEncryptedFlag) != 0;
    h.length = length_word;
  } else {
    // Plain listeners carry only the encrypted flag, in the length word, and it is masked off
    // before the length is used; signed_body stays false.
    h.encrypted = (length_word & grx::kEncryptedFlag) != 0;
    h.length = length_word & ~grx::kEncryptedFlag;
  }
  // This runs before any body memory is taken, so a header can never make the reader allocate more
  // than kMaxBodyBytes.
  if (h.length > kMaxBodyBytes || h.uncompressed > kMaxBodyBytes)
    throw EFrameError("body of " + std::to_string(h.length > kMaxBodyBytes ? h.length : h.uncompressed) +
                      " bytes is above the limit of " + std::to_string(kMaxBodyBytes));
  // A clear body can't be longer than its inflated form. Encrypted bodies are exempt because
  // `uncompressed` counts the clear text after decryption.
  if (!h.encrypted && h.uncompressed < h.length)
    throw EFrameError("uncompressed length " + std::to_string(h.uncompressed) + " below the body length " +
                      std::to_string(h.length));
  return h;
}

Request ExpandRequest(const RequestHeader& h, std::vector<uint8_t> body) {
  Request r{h.type, h.signed_body, h.encrypted, std::move(body), h.uncompressed};
  // Equal sizes mean the body was sent uncompressed. For example, length 100 with uncompressed 100
  // is returned as is.
  if (h.encrypted || h.uncompressed == r.body.size()) return r;
  std::vector<uint8_t> out(h.uncompressed);
  uLongf out_size = h.uncompressed;
  uLong in_size = r.body.size();
  // The output is capped at the announced size. Requiring `in_size` to equal the body size also
  // rejects trailing bytes after the zlib stream.
  const int result = uncompress2(out.data(), &out_size, r.body.data(), &in_size);
  if (result != Z_OK || out_size != h.uncompressed || in_size != r.body.size())
    throw EFrameError("compressed body does not inflate to " + std::to_string(h.uncompressed) + " bytes");
  r.body = std::move(out);
  return r;
}

std::vector<uint8_t> EncodeReply(const Reply& reply, bool corrupt_compressed) {
  // A sealed body is already compressed and encrypted. Its flag bits are ORed into the type and
  // length words, and the clear length comes from `sealed`.
  if (reply.sealed) {
    std::vector<uint8_t> frame(kHeaderBytes + reply.body.size());
    grx::EncodeHeader(frame.data(), reply.code | reply.sealed->type_flags,
                      static_cast<uint32_t>(reply.body.size()) | reply.sealed->length_flags, reply.sealed->uncompressed);
    std::copy(reply.body.begin(), reply.body.end(), frame.begin() + kHeaderBytes);
    return frame;
  }
  std::vector<uint8_t> compressed;
  const bool packed = grx::CompressIfWorthIt(reply.body, compressed);
  const std::vector<uint8_t>& body = packed ? compressed : reply.body;
  std::vector<uint8_t> frame(kHeaderBytes + body.size());
  // The third word is always the original length. When nothing was packed, both length words are
  // equal, which the receiver reads as uncompressed.
  grx::EncodeHeader(frame.data(), reply.code, static_cast<uint32_t>(body.size()), static_cast<uint32_t>(reply.body.size()));
  std::copy(body.begin(), body.end(), frame.begin() + kHeaderBytes);
  // The size guard keeps both indexes inside the frame.
  if (packed && corrupt_compressed && body.size() >= 2) {
    // A broken zlib header: every inflater refuses it at once.
    frame[kHeaderBytes] ^= 0xFF;
    frame[kHeaderBytes + 1] ^= 0xFF;
  }
  return frame;
}

}  // namespace qx
