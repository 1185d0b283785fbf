/*
 * Turns a certificate into the fixed-size record, reads the certificate back out of a record, and
 * releases a record. TextsOf collects the Windows-1251 texts of a certificate. FillRecord lays out
 * one low-memory main block (DER encoding, subject text, pointer table, list texts) plus two
 * length-prefixed reference blocks, and stores their 32-bit low addresses with the other fields in
 * the record. CertificateOfRecord decodes a fresh certificate from the encoding in the main block,
 * so it works only until ReleaseRecord frees that block. ReleaseRecord then zeroes the record,
 * which also clears its magic.
 */
#include "cert_record.h"

#include <openssl/sha.h>

#include <cstring>

#include "byte_reader.h"
#include "failure.h"
#include "memory.h"
#include "profile.h"
#include "text_cp1251.h"
#include "zpki1.h"

namespace zpki {

namespace {

// Only the first entry with this nid is used, since the search starts from -1. A missing entry or
// a failed UTF-8 conversion both give an empty string.
std::string EntryText(X509_NAME* name, int nid) {
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return {};
  ASN1_STRING* data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
  unsigned char* utf8 = nullptr;
  const int size = ASN1_STRING_to_UTF8(&utf8, data);
  if (size < 0) return {};
  std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(size));
  OPENSSL_free(utf8);
  return Utf8ToCp1251(text);
}

// The subject's e-mail entry comes first, then each rfc822Name of subjectAltName in order,
// duplicates included. The subjectAltName addresses are copied byte for byte and do not go through
// Utf8ToCp1251.
std::vector<std::string> Emails(X509* cert) {
  std::vector<std::string> out;
  const std::string in_name = EntryText(X509_get_subject_name(cert), NID_pkcs9_emailAddress);
  if (!in_name.empty()) out.push_back(in_name);
  // X509_get_ext_d2i gives null when the certificate has no subjectAltName, and then only the name
  // entry counts.
  GeneralNamesPtr names(static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
  if (names) {
    for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
      const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
      if (name->type != GEN_EMAIL) continue;
      const ASN1_IA5STRING* email = name->d.rfc822Name;
      out.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(email)),
                       static_cast<std::size_t>(ASN1_STRING_length(email)));
    }
  }
  return out;
}

// A block of the form {32-bit length, bytes}.
uint32_t LengthPrefixedBlock(std::span<const uint8_t> bytes) {
  // The block is 4 + n bytes with the length little-endian in front. For example, a 3-byte DER
  // gives a 7-byte block starting 03 00 00 00. Empty input still gives a 4-byte block holding
  // zero.
  auto* block = static_cast<uint8_t*>(AllocateBlock(4 + bytes.size(), Placement::kLow));
  PutLe32(block, static_cast<uint32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(block + 4, bytes.data(), bytes.size());
  // The record holds addresses as 32-bit values, which is why every block is placed with
  // Placement::kLow.
  return LowAddress(block);
}

// Uses the two-pass i2d pattern: size comes from a call with a null output, then encode writes the
// bytes and advances p. A size of zero or below, which means an encoding error, yields empty
// Bytes.
Bytes Der(int size, auto&& encode) {
  if (size <= 0) return {};
  Bytes out(static_cast<std::size_t>(size));
  uint8_t* p = out.data();
  encode(&p);
  return out;
}

// Fits epoch seconds into the record's 32-bit time fields. Times before 1970 become 0, and times
// past 2^32-1 saturate; 4294967296 becomes 4294967295.
uint32_t ClampTime(int64_t seconds) {
  if (seconds < 0) return 0;
  if (seconds > 0xFFFFFFFFll) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(seconds);
}

}  // namespace

CertificateTexts TextsOf(X509* cert) {
  CertificateTexts texts;
  texts.subject = Utf8ToCp1251(NameText(X509_get_subject_name(cert)));
  texts.issuer = Utf8ToCp1251(NameText(X509_get_issuer_name(cert)));
  texts.common_name = EntryText(X509_get_subject_name(cert), NID_commonName);
  texts.organization = EntryText(X509_get_subject_name(cert), NID_organizationName);
  texts.emails = Emails(cert);
  // If the serial cannot be converted, serial_hex stays empty rather than failing.
  BignumPtr serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr));
  if (serial) {
    char* hex = BN_bn2hex(serial.get());
    if (hex != nullptr) {
      texts.serial_hex = FoldCaseCp1251(hex);
      OPENSSL_free(hex);
    }
  }
  // A certificate without a subject key identifier extension leaves key_id_hex empty.
  const ASN1_OCTET_STRING* key_id = X509_get0_subject_key_id(cert);
  if (key_id != nullptr)
    texts.key_id_hex = Hex({ASN1_STRING_get0_data(key_id), static_cast<std::size_t>(ASN1_STRING_length(key_id))});
  // The fingerprint covers the whole DER encoding, not only the key.
  const Bytes der = CertificateDer(cert);
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(der.data(), der.size(), digest);
  texts.fingerprint_hex = Hex(digest);
  return texts;
}

void FillRecord(X509* cert, StoreOrigin origin, uint32_t index, uint8_t* record) {
  // Zeroing first leaves every byte that is not written below at zero, for example 16–35 and
  // 56–159.
  std::memset(record, 0, VCERT_CERT_RECORD_SIZE);
  const CertificateTexts texts = TextsOf(cert);
  const Bytes der = CertificateDer(cert);

  // The list order is fixed: issuer, common name, then the e-mails. An empty common name still
  // takes its slot.
  std::vector<std::string> list;
  list.push_back(texts.issuer);
  list.push_back(texts.common_name);
  for (const auto& email : texts.emails) list.push_back(email);

  // The main block: the encoding, the subject text, the text list and its texts.
  std::size_t size = der.size() + texts.subject.size() + 1 + 4 * list.size();
  // Each text takes its length plus a NUL. Example: 500-byte DER, 20-char subject, issuer of 10
  // and common name of 5 chars, no e-mails: 500 + 21 + 8 + 11 + 6 = 546.
  for (const auto& text : list) size += text.size() + 1;
  // Everything lives in one block, so releasing the main block frees the encoding, the subject and
  // all list texts together.
  auto* main = static_cast<uint8_t*>(AllocateBlock(size, Placement::kLow));
  uint8_t* at = main;
  std::memcpy(at, der.data(), der.size());
  const uint32_t encoding = LowAddress(at);
  at += der.size();
  std::memcpy(at, texts.subject.c_str(), texts.subject.size() + 1);
  const uint32_t subject = LowAddress(at);
  at += texts.subject.size() + 1;
  // The pointer table directly follows the subject text unaligned. It is written byte by byte with
  // PutLe32, so it needs no alignment.
  uint8_t* pointers = at;
  at += 4 * list.size();
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::memcpy(at, list[i].c_str(), list[i].size() + 1);
    // Each table entry holds the low address of its NUL-terminated text.
    PutLe32(pointers + 4 * i, LowAddress(at));
    at += list[i].size() + 1;
  }

  // References: the issuer's name and the serial number, each as {length, DER}.
  X509_NAME* issuer_name = X509_get_issuer_name(cert);
  const Bytes issuer_der = Der(i2d_X509_NAME(issuer_name, nullptr), [&](uint8_t** p) { i2d_X509_NAME(issuer_name, p); });
  const ASN1_INTEGER* serial = X509_get0_serialNumber(cert);
  const Bytes serial_der = Der(i2d_ASN1_INTEGER(serial, nullptr), [&](uint8_t** p) { i2d_ASN1_INTEGER(serial, p); });

  // All four of these flag bits are always set. The key pair bit is set only when the certificate
  // came from a store.
  uint32_t flags = VCERT_CERT_HAS_REF1 | VCERT_CERT_HAS_REF2 | VCERT_CERT_HAS_KEYID | VCERT_CERT_HAS_ENCODING;
  if (origin != StoreOrigin::kNone) flags |= VCERT_CERT_HAS_KEYPAIR;
  PutLe32(record + kRecFlags, flags);
  PutLe32(record + kRecRef1, LengthPrefixedBlock(issuer_der));
  PutLe32(record + kRecRef2, LengthPrefixedBlock(serial_der));
  PutLe32(record + kRecText, subject);
  PutLe16(record + kRecUsage, UsageWord(cert));
  PutLe32(record + kRecValidFrom, ClampTime(EpochSeconds(X509_get0_notBefore(cert))));
  PutLe32(record + kRecValidTo, ClampTime(EpochSeconds(X509_get0_notAfter(cert))));
  PutLe32(record + kRecMagic, kRecordMagic);
  // ReleaseRecord finds the main block through this address, after checking the magic written just
  // above.
  PutLe32(record + kRecMainBlock, LowAddress(main));
  // Key identifier: the first four bytes of the SHA-256 of the public key.
  const ASN1_BIT_STRING* key = X509_get0_pubkey_bitstr(cert);
  uint8_t key_digest[SHA256_DIGEST_LENGTH];
  SHA256(ASN1_STRING_get0_data(key), static_cast<std::size_t>(ASN1_STRING_length(key)), key_digest);
  // The first four digest bytes are read little-endian: digest bytes aa bb cc dd give 0xddccbbaa.
  PutLe32(record + kRecKeyId, GetLe32(key_digest));
  PutLe32(record + kRecTextCount, static_cast<uint32_t>(list.size()));
  PutLe32(record + kRecTextList, LowAddress(pointers));
  PutLe32(record + kRecEncodingSize, static_cast<uint32_t>(der.size()));
  PutLe32(record + kRecEncoding, encoding);
  // Stores the origin as its number (0, 1 or 2) beside the index within that store.
  PutLe32(record + kRecStore, static_cast<uint32_t>(origin));
  PutLe32(record + kRecStoreIndex, index);
}

X509Ptr CertificateOfRecord(const uint8_t* record) {
  if (record == nullptr) Fail(VCERT_E_INVALID_ARG, "no certificate record");
  if (!(GetLe32(record + kRecFlags) & VCERT_CERT_HAS_ENCODING)) Fail(VCERT_E_INVALID_ARG, "record without encoding");
  const uint32_t size = GetLe32(record + kRecEncodingSize);
  // A released or foreign address gives a range with null data, which is rejected below, as is a
  // zero size.
  const auto range = LiveRange(FromLowAddress(GetLe32(record + kRecEncoding)), size);
  if (range.data() == nullptr || size == 0) Fail(VCERT_E_INVALID_ARG, "record encoding is not a live library block");
  // Returns a newly decoded certificate, independent of the record's memory afterwards.
  return CertificateFromDer(range);
}

bool ReleaseRecord(uint8_t* record) {
  // A zeroed record fails the magic check, so releasing the same record twice returns false the
  // second time.
  if (record == nullptr || GetLe32(record + kRecMagic) != kRecordMagic) return false;
  void* main = FromLowAddress(GetLe32(record + kRecMainBlock));
  // When the main block cannot be released, the reference blocks are left alone and the record is
  // not zeroed.
  if (!ReleaseBlock(main)) return false;
  const uint32_t flags = GetLe32(record + kRecFlags);
  if (flags & VCERT_CERT_HAS_REF1) ReleaseBlock(FromLowAddress(GetLe32(record + kRecRef1)));
  if (flags & VCERT_CERT_HAS_REF2) ReleaseBlock(FromLowAddress(GetLe32(record + kRecRef2)));
  // Zeroing clears the magic and all addresses, so the record can no longer reach the freed
  // blocks.
  std::memset(record, 0, VCERT_CERT_RECORD_SIZE);
  return true;
}

}  // namespace zpki
