/*
 * Turns a fixed-layout search record into a Search and runs it over a profile's certificates. Each
 * text in the record is a 32-bit low address that must lie, terminator included, inside a live
 * library block, so reading never touches memory the library did not hand out. Mask bits, numbered
 * by criterion type, say which fields are read and compared, and all given criteria must match.
 * RunSearch picks the stores and filters by the kind flags before matching.
 */
#include "search.h"

#include "byte_reader.h"
#include "cert_record.h"
#include "failure.h"
#include "memory.h"
#include "text_cp1251.h"
#include "zpki1.h"

namespace zpki {

namespace {

// Byte offsets of the record's fields; each field except the kind byte is a 32-bit little-endian
// value.
constexpr std::size_t kKind = 0;
constexpr std::size_t kMask = 8;
constexpr std::size_t kSubject = 12;
constexpr std::size_t kSerial = 16;
constexpr std::size_t kCommonName = 20;
constexpr std::size_t kKeyId = 24;
constexpr std::size_t kEmail = 36;
constexpr std::size_t kOrganization = 40;
constexpr std::size_t kFingerprint = 168;
constexpr std::size_t kIssuerCount = 180;
constexpr std::size_t kIssuerList = 184;

std::string TextAt(const uint8_t* record, std::size_t offset, uint32_t mask, int type) {
  // An unset criterion bit leaves its address unread and gives an empty text.
  if (!(mask & (1u << type))) return {};
  const char* text = LiveText(GetLe32(record + offset));
  if (text == nullptr) Fail(VCERT_E_INVALID_ARG, "search text of type " + std::to_string(type) + " is not in a library block");
  return text;
}

// Hexadecimal texts compare without case, separators and leading zeros.
std::string NormalHex(const std::string& text) {
  std::string out;
  for (const char c : FoldCaseCp1251(text))
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) out.push_back(c);
  const auto first = out.find_first_not_of('0');
  // Example: "00:1A:2B" becomes "1a2b"; text of only zeros, or with no hex digits at all, becomes
  // "0".
  return first == std::string::npos ? std::string("0") : out.substr(first);
}

bool Matches(X509* cert, const Search& search) {
  // An empty mask matches every certificate without building its texts.
  if (search.mask == 0) return true;
  const CertificateTexts texts = TextsOf(cert);
  const auto given = [&](int type) { return (search.mask & (1u << type)) != 0; };
  if (given(1) && !EqualNoCaseCp1251(texts.subject, search.subject)) return false;
  if (given(0) && NormalHex(texts.serial_hex) != NormalHex(search.serial)) return false;
  if (given(2) && !EqualNoCaseCp1251(texts.common_name, search.common_name)) return false;
  if (given(18) && NormalHex(texts.key_id_hex) != NormalHex(search.key_id)) return false;
  if (given(4) && !EqualNoCaseCp1251(texts.organization, search.organization)) return false;
  if (given(15) && NormalHex(texts.fingerprint_hex) != NormalHex(search.fingerprint)) return false;
  if (given(3)) {
    bool any = false;
    // Matches when any of the certificate's email addresses equals the given one.
    for (const auto& email : texts.emails) any = any || EqualNoCaseCp1251(email, search.email);
    if (!any) return false;
  }
  if (given(10)) {
    bool any = false;
    // Matches when the certificate's issuer equals any of the listed texts.
    for (const auto& issuer : search.issuers) any = any || EqualNoCaseCp1251(texts.issuer, issuer);
    if (!any) return false;
  }
  return true;
}

}  // namespace

Search ReadSearch(const uint8_t* record) {
  if (record == nullptr) Fail(VCERT_E_INVALID_ARG, "no search record");
  Search search;
  search.kind = record[kKind];
  // Only the criterion types this library knows count; others set no bit.
  constexpr uint32_t kKnown = 1u << 0 | 1u << 1 | 1u << 2 | 1u << 3 | 1u << 4 | 1u << 10 | 1u << 15 | 1u << 18;
  // Unknown bits are dropped before any address is read, so their fields are never followed.
  search.mask = GetLe32(record + kMask) & kKnown;
  search.subject = TextAt(record, kSubject, search.mask, 1);
  search.serial = TextAt(record, kSerial, search.mask, 0);
  search.common_name = TextAt(record, kCommonName, search.mask, 2);
  search.key_id = TextAt(record, kKeyId, search.mask, 18);
  search.email = TextAt(record, kEmail, search.mask, 3);
  search.organization = TextAt(record, kOrganization, search.mask, 4);
  search.fingerprint = TextAt(record, kFingerprint, search.mask, 15);
  if (search.mask & (1u << 10)) {
    const uint32_t count = GetLe32(record + kIssuerCount);
    // The list holds count 32-bit addresses that must all lie in one live block; the 64-bit
    // multiply keeps a huge count from wrapping. With a count of 0 no list is needed.
    const auto list = LiveRange(FromLowAddress(GetLe32(record + kIssuerList)), 4ull * count);
    if (count > 0 && list.data() == nullptr) Fail(VCERT_E_INVALID_ARG, "search text list is not in a library block");
    for (uint32_t i = 0; i < count; ++i) {
      const char* text = LiveText(GetLe32(list.data() + 4 * i));
      if (text == nullptr) Fail(VCERT_E_INVALID_ARG, "search text of type 10 is not in a library block");
      search.issuers.emplace_back(text);
    }
  }
  return search;
}

std::vector<Found> RunSearch(const Profile& profile, const Search& search, int64_t now) {
  // The own store is searched whenever either scope bit is set; the other certificates only with
  // VCERT_SEARCH_ALL.
  const uint8_t scope = search.kind & (VCERT_SEARCH_OWN | VCERT_SEARCH_ALL);
  if (scope == 0) Fail(VCERT_E_INVALID_ARG, "search kind " + std::to_string(search.kind));
  const bool valid_only = (search.kind & VCERT_SEARCH_VALID_ONLY) != 0;
  const bool issuers = (search.kind & VCERT_SEARCH_ISSUERS) != 0;
  constexpr uint32_t kAllChecks = VCERT_CHECK_TIME | VCERT_CHECK_CHAIN | VCERT_CHECK_REVOCATION;

  std::vector<Found> found;
  const auto consider = [&](X509* cert, bool own, uint32_t index) {
    // Issuer certificates are left out unless VCERT_SEARCH_ISSUERS is set.
    if (!issuers && X509_check_ca(cert) != 0) return;
    // Valid-only runs the time, chain and revocation checks with no purpose limit, and any failure
    // drops the certificate.
    if (valid_only && !profile.Passes(cert, kAllChecks, Purpose::kAny, now)) return;
    // Found keeps the profile's pointer, whether it came from the own store and its index in that
    // store's list, so it is only usable while the profile lives.
    if (Matches(cert, search)) found.push_back({cert, own, index});
  };
  for (uint32_t i = 0; i < profile.Own().size(); ++i) consider(profile.Own()[i].cert.get(), true, i);
  if (scope & VCERT_SEARCH_ALL)
    for (uint32_t i = 0; i < profile.Others().size(); ++i) consider(profile.Others()[i].get(), false, i);
  return found;
}

}  // namespace zpki
