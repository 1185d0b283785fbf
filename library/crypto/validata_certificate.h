// TValidataCertificate, a certificate as the crypto library describes it (a copy of its
// 204-byte record), and TValidataCertificates, an ordered list that shares certificates.
//
// A certificate made by a provider releases its record through the library when it goes;
// one made without a provider releases only the two issuer-and-serial references. Lists share
// certificates (std::shared_ptr) and keep each one's count of lists holding it.
//
// Thread-safety: none; a certificate and a list belong to one session's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto/vcert1.h"

namespace grx {

// What certificates know of the provider that made them; outlives the provider, whose
// context it forgets when the provider goes.
struct ValidataProviderLink {
  vcert1::Handle context = 0;
};

// Which key a certificate refers to: kind 2 (key identifier pair), 1 (key identifier) or 0
// (issuer-and-serial references), with its two values.
struct KeyReference {
  uint32_t kind = 0;
  uint32_t value1 = 0;
  uint32_t value2 = 0;
};

class TValidataCertificate {
 public:
  // Copies the record. Raises EValidataError (code 1) when the record names neither a key
  // identifier nor issuer and serial number; the record's blocks are then the caller's to
  // release.
  TValidataCertificate(std::shared_ptr<ValidataProviderLink> owner, const uint8_t* record);
  ~TValidataCertificate();
  TValidataCertificate(const TValidataCertificate&) = delete;
  TValidataCertificate& operator=(const TValidataCertificate&) = delete;

  const vcert1::CertRecord& Record() const { return record_; }
  const KeyReference& Key() const { return key_; }
  int RefCount() const { return ref_count_; }

  uint32_t Flags() const;
  uint16_t KeyUsage() const;
  uint32_t ValidFrom() const;  // seconds since 1970-01-01 00:00 UTC
  uint32_t ValidTo() const;
  // The text at offset 12 (the certificate's name), empty when none.
  std::string Text() const;
  // The text list at offsets 172/176.
  std::vector<std::string> TextList() const;
  // The DER encoding at 188 as the library's block; size 0 when the record has none.
  vcert1::CryptoBuffer Encoding() const;

  // Now outside the validity period, both ends compared in local time.
  bool IsExpired() const;
  // Asks the library whether the certificate is revoked: any failure of the check counts as
  // revoked. Raises EValidataError (code 3) when the record has no DER encoding.
  bool IsRevoked() const;

 private:
  friend class TValidataCertificates;
  uint32_t Field32(std::size_t offset) const;

  std::shared_ptr<ValidataProviderLink> owner_;
  vcert1::CertRecord record_{};
  KeyReference key_;
  int ref_count_ = 0;
};

class TValidataCertificates {
 public:
  TValidataCertificates();
  ~TValidataCertificates();
  TValidataCertificates(const TValidataCertificates&) = delete;
  TValidataCertificates& operator=(const TValidataCertificates&) = delete;

  void Add(std::shared_ptr<TValidataCertificate> certificate);
  // Drops every certificate; those held by no other list or owner are destroyed.
  void Clear();
  std::size_t Count() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }
  const std::shared_ptr<TValidataCertificate>& operator[](std::size_t index) const { return items_[index]; }
  const std::vector<std::shared_ptr<TValidataCertificate>>& Items() const { return items_; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  // True for a list that exists now (guards calls that receive a list from outside).
  static bool IsLive(const TValidataCertificates* list);

 private:
  std::vector<std::shared_ptr<TValidataCertificate>> items_;
};

// Seconds since 1970 as a local date and time (days since 1899-12-30), with the time-zone
// offset read once per process.
double CertificateTimeToLocalDays(uint32_t seconds);

}  // namespace grx
