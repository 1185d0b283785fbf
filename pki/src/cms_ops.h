// Signing, verification, encryption and decryption of memory blocks as CMS messages (DER),
// made and checked against a profile. Thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "profile.h"

namespace zpki {

// flags: VCERT_SIGN_ bits.
Bytes SignData(const Profile& profile, std::span<const uint8_t> data, uint32_t flags);

struct Verified {
  Bytes content;  // attached messages only
  X509Ptr signer;
};
// detached: the signed data of a detached signature, nullopt for an attached one.
Verified VerifySigned(const Profile& profile, std::span<const uint8_t> message,
                      std::optional<std::span<const uint8_t>> detached);

// flags: VCERT_ENCRYPT_ bits.
Bytes EncryptData(const Profile& profile, std::span<const uint8_t> data, const std::vector<X509*>& recipients,
                  uint32_t flags);

struct Decrypted {
  Bytes content;
  X509Ptr sender;
};
Decrypted DecryptData(const Profile& profile, std::span<const uint8_t> message);

}  // namespace zpki
