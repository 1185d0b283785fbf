/*
 * Derives one HMAC-SHA256 key per purpose from a random master key drawn at construction, and
 * computes MACs with those keys through OpenSSL's EVP_MAC interface; the master is wiped once the
 * keys exist.
 */
#include "security/server_keys.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace qx {

namespace {

Digest Hmac(std::span<const uint8_t> key, std::initializer_list<std::span<const uint8_t>> parts) {
  Digest out{};
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
  char digest_name[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest_name, 0), OSSL_PARAM_construct_end()};
  bool ok = ctx && EVP_MAC_init(ctx, key.data(), key.size(), params) == 1;
  // The ok chain short-circuits: after the first failed call no further OpenSSL call runs, and
  // both frees below accept the null pointers a failed fetch leaves.
  for (const auto& part : parts) ok = ok && EVP_MAC_update(ctx, part.data(), part.size()) == 1;
  std::size_t written = 0;
  ok = ok && EVP_MAC_final(ctx, out.data(), &written, out.size()) == 1 && written == out.size();
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  if (!ok) throw std::runtime_error("HMAC-SHA256 failed");
  return out;
}

}  // namespace

ServerKeys::ServerKeys() {
  Digest master{};
  if (RAND_bytes(master.data(), static_cast<int>(master.size())) != 1)
    throw std::runtime_error("no random bytes for the server key");
  for (std::size_t purpose = 1; purpose < keys_.size(); ++purpose) {
    // Each key is the HMAC of the master over "qxk" plus the purpose byte, for indices 1 to 3, the
    // values KeyPurpose takes.
    const uint8_t label[] = {'q', 'x', 'k', static_cast<uint8_t>(purpose)};
    keys_[purpose] = Hmac(master, {label});
  }
  OPENSSL_cleanse(master.data(), master.size());
}

Digest ServerKeys::Mac(KeyPurpose purpose, std::initializer_list<std::span<const uint8_t>> parts) const {
  // The enum's numeric value indexes keys_ directly.
  return Hmac(keys_[static_cast<std::size_t>(purpose)], parts);
}

bool SameBytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  // Lengths are compared first; only the bytes themselves are compared in constant time.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::span<const uint8_t> BytesOf(std::string_view text) {
  // A view, not a copy: it is valid only as long as text is.
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace qx
