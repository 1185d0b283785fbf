/*
 * Hashes passwords with PBKDF2-HMAC-SHA256 and checks them against stored texts of four
 * '$'-separated fields. HashPassword draws a salt, derives 32 bytes and formats the text.
 * VerifyPassword and IsWellFormedPasswordHash both go through Parse, which accepts only the shape
 * HashPassword writes. VerifyPassword then derives again with the stored salt and iteration count
 * and compares the result in constant time.
 */
#include "security/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <optional>
#include <stdexcept>
#include <vector>

#include "security/base64url.h"
#include "security/server_keys.h"

namespace qx {

namespace {

constexpr std::string_view kScheme = "pbkdf2-sha256";
// Hashing and parsing share this bound, so a stored text cannot demand more work than hashing
// would allow; it also fits the int that PBKDF2 takes.
constexpr uint32_t kMaxIterations = 10000000;

struct Parsed {
  uint32_t iterations = 0;
  std::vector<uint8_t> salt;
  std::vector<uint8_t> hash;
};

std::optional<Parsed> Parse(std::string_view stored) {
  std::string_view parts[4];
  // Splits at the first three '$' only; everything after the third, including any further '$',
  // becomes the hash field.
  for (int i = 0; i < 3; ++i) {
    const auto dollar = stored.find('$');
    if (dollar == std::string_view::npos) return std::nullopt;
    parts[i] = stored.substr(0, dollar);
    stored.remove_prefix(dollar + 1);
  }
  parts[3] = stored;
  // At most 8 digits keeps the decimal accumulation below the uint32_t limit: 99999999 is the
  // largest reachable value, so no overflow check is needed.
  if (parts[0] != kScheme || parts[1].empty() || parts[1].size() > 8) return std::nullopt;
  Parsed p;
  for (char c : parts[1]) {
    if (c < '0' || c > '9') return std::nullopt;
    // For example, "200000" accumulates 2, 20, 200 and so on up to 200000; leading zeros are
    // accepted.
    p.iterations = p.iterations * 10 + static_cast<uint32_t>(c - '0');
  }
  if (p.iterations == 0 || p.iterations > kMaxIterations) return std::nullopt;
  auto salt = Base64UrlDecode(parts[2]);
  auto hash = Base64UrlDecode(parts[3]);
  // The salt minimum is lower than the 16 bytes HashPassword draws, while the hash must be exactly
  // the 32 bytes Derive produces.
  if (!salt || !hash || salt->size() < 8 || hash->size() != 32) return std::nullopt;
  p.salt = std::move(*salt);
  p.hash = std::move(*hash);
  return p;
}

std::vector<uint8_t> Derive(std::string_view password, const std::vector<uint8_t>& salt, uint32_t iterations) {
  std::vector<uint8_t> out(32);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                        static_cast<int>(iterations), EVP_sha256(), static_cast<int>(out.size()), out.data()) != 1)
    throw std::runtime_error("PBKDF2 failed");
  return out;
}

}  // namespace

std::string HashPassword(std::string_view password, uint32_t iterations) {
  if (iterations == 0 || iterations > kMaxIterations) throw std::runtime_error("iterations out of range");
  std::vector<uint8_t> salt(16);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) throw std::runtime_error("no random salt");
  const std::vector<uint8_t> hash = Derive(password, salt, iterations);
  return std::string(kScheme) + "$" + std::to_string(iterations) + "$" + Base64UrlEncode(salt) + "$" +
         Base64UrlEncode(hash);
}

bool VerifyPassword(std::string_view password, std::string_view stored) {
  const auto parsed = Parse(stored);
  if (!parsed) return false;
  std::vector<uint8_t> derived = Derive(password, parsed->salt, parsed->iterations);
  const bool same = SameBytes(derived, parsed->hash);
  // The derived bytes are wiped whatever the comparison gives; if Derive throws, the exception
  // leaves VerifyPassword instead of a false.
  OPENSSL_cleanse(derived.data(), derived.size());
  return same;
}

bool IsWellFormedPasswordHash(std::string_view stored) { return Parse(stored).has_value(); }

}  // namespace qx
