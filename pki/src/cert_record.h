// The 204-byte certificate record (layout in docs/zpki1.md): built from a certificate with
// every block it points to in low memory, read back, and released. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ossl.h"

namespace zpki {

// Which store a record's certificate came from (key identifier pair at 196).
enum class StoreOrigin : uint32_t { kNone = 0, kSigned = 1, kLocal = 2 };

// Record offsets.
inline constexpr std::size_t kRecFlags = 0;
inline constexpr std::size_t kRecRef1 = 4;
inline constexpr std::size_t kRecRef2 = 8;
inline constexpr std::size_t kRecText = 12;
inline constexpr std::size_t kRecUsage = 36;
inline constexpr std::size_t kRecValidFrom = 40;
inline constexpr std::size_t kRecValidTo = 44;
inline constexpr std::size_t kRecMagic = 48;
inline constexpr std::size_t kRecMainBlock = 52;
inline constexpr std::size_t kRecKeyId = 160;
inline constexpr std::size_t kRecTextCount = 172;
inline constexpr std::size_t kRecTextList = 176;
inline constexpr std::size_t kRecEncodingSize = 188;
inline constexpr std::size_t kRecEncoding = 192;
inline constexpr std::size_t kRecStore = 196;
inline constexpr std::size_t kRecStoreIndex = 200;
inline constexpr uint32_t kRecordMagic = 0x314B505Au;  // "ZPK1"

// The texts of a certificate as records and searches see them, in Windows-1251.
struct CertificateTexts {
  std::string subject;      // one-line subject name (the text at 12)
  std::string issuer;       // one-line issuer name (first text of the list)
  std::string common_name;  // subject's common name (second text)
  std::vector<std::string> emails;  // subject's e-mail addresses (the texts after)
  std::string organization;
  std::string serial_hex;
  std::string key_id_hex;       // subject key identifier
  std::string fingerprint_hex;  // SHA-256 of the encoding
};
CertificateTexts TextsOf(X509* cert);

// Fills record (204 bytes). Throws Failure.
void FillRecord(X509* cert, StoreOrigin origin, uint32_t index, uint8_t* record);

// The certificate of a record made by FillRecord. Throws Failure(VCERT_E_INVALID_ARG) when the
// record is not one, or its blocks have been released.
X509Ptr CertificateOfRecord(const uint8_t* record);

// Releases the blocks of a record made by FillRecord and zeroes it. False when the record is
// not one (nothing is released then).
bool ReleaseRecord(uint8_t* record);

}  // namespace zpki
