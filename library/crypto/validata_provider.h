// TValidataCryptoProvider: one session's use of the crypto library. It opens the user's key
// profile (chosen in the registry), finds certificates, signs, encrypts and decrypts memory
// blocks. Every failure is an EValidataError, except the registry reader's own errors
// (ERegistryValueError) while the profile is chosen.
//
// Thread-safety: a provider belongs to one session's thread; only the library's
// initialisation is serialised across the process.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "crypto/validata_certificate.h"
#include "crypto/vcert1.h"
#include "platform/exception.h"

namespace grx {

// A registry value that should be a whole number is missing or is not one.
class ERegistryValueError : public Exception {
 public:
  using Exception::Exception;
};

class TValidataCryptoProvider {
 public:
  // Flag of CreateLocal: do not read the store name from the registry.
  static constexpr uint32_t kSkipStoreName = 4;

  // Opens the profile registered under profile_name (letter case ignored); an empty name
  // takes the registry's current profile. Raises EValidataError 0xE071002A when no profile
  // matches, 8 when the session certificate has expired, 9 when it is revoked.
  static std::unique_ptr<TValidataCryptoProvider> CreateLocal(const std::string& profile_name, uint32_t flags);

  // Opens the profile folder base_path directly, without the registry (the demo server's own
  // profile). Raises as CreateLocal.
  static std::unique_ptr<TValidataCryptoProvider> CreateFromBasePath(const std::string& base_path, uint32_t flags);

  // Only the factories above can make the token.
  class Token {
    friend class TValidataCryptoProvider;
    Token() = default;
  };
  explicit TValidataCryptoProvider(Token);

  // Uninitializes the library context; failures are not raised here (see Uninitialize).
  ~TValidataCryptoProvider();
  TValidataCryptoProvider(const TValidataCryptoProvider&) = delete;
  TValidataCryptoProvider& operator=(const TValidataCryptoProvider&) = delete;

  // Releases the session certificate, the certificate list and the library context, raising
  // a failure of VCERT_Uninitialize. Called by the destructor when not called before.
  void Uninitialize();

  vcert1::Handle Context() const { return link_->context; }
  const std::string& SignedStorePath() const { return signed_store_path_; }
  const std::string& LocalStorePath() const { return local_store_path_; }
  const std::string& StoreName() const { return store_name_; }
  const std::string& ProfileName() const { return profile_name_; }
  uint32_t Flags() const { return flags_; }
  bool IsLocal() const { return local_; }

  // The chosen certificate, else the first of Certificates().
  std::shared_ptr<TValidataCertificate> SessionCertificate();
  // Clears the choice; a local provider sets nothing else.
  void SetSessionCertificate(std::shared_ptr<TValidataCertificate> certificate);

  // Every usable own certificate, searched once and kept. Raises 0xE0700046 when none.
  TValidataCertificates& Certificates();

  // Appends the usable certificates that match the criteria (types[i] with texts[i]) to
  // list, creating the list when it is null. option4 and option8 go into the search kind;
  // strict raises 0xE0700046 when nothing matches.
  void FindAllCertificates(std::unique_ptr<TValidataCertificates>& list, const std::vector<int>& types,
                           const std::vector<std::string>& texts, bool option4, bool option8, bool strict);

  // The search itself, on a record the caller built (216 bytes, addresses in library blocks).
  // list must be null or a live list; a null list gets a new one, which is returned.
  std::unique_ptr<TValidataCertificates> FindCertificate(const uint8_t* search, TValidataCertificates* list,
                                                         uint16_t usage_mask, bool strict);

  // Output: {0, nullptr} for a library block (release with FreeResult), or a program block
  // larger than the input.
  void SignMem(bool option1, const vcert1::CryptoBuffer& input, vcert1::CryptoBuffer& output, bool option2,
               vcert1::CryptoBuffer* detached_target, bool option8);
  void EncryptMem(bool option, const vcert1::CryptoBuffer& input, vcert1::CryptoBuffer& output,
                  const std::vector<std::shared_ptr<TValidataCertificate>>& recipients);
  void EncryptMem(bool option, const vcert1::CryptoBuffer& input, vcert1::CryptoBuffer& output,
                  const TValidataCertificates* recipients);
  // The output may be the input block itself. Gives the sender's certificate.
  std::unique_ptr<TValidataCertificate> DecryptMem(const vcert1::CryptoBuffer& input, vcert1::CryptoBuffer& output);

  void FreeResult(vcert1::CryptoBuffer& buffer);
  void FreeMem(void* pointer);

  // A certificate of this provider from a record the library filled.
  std::unique_ptr<TValidataCertificate> AdoptRecord(const uint8_t* record);

 private:
  void OpenStores(const std::string& base_path);
  void Initialize();
  void CheckSessionCertificate();

  std::shared_ptr<ValidataProviderLink> link_;
  std::string signed_store_path_;
  std::string local_store_path_;
  std::string store_name_;
  bool local_ = false;
  std::shared_ptr<TValidataCertificate> session_certificate_;
  std::unique_ptr<TValidataCertificates> certificates_;
  std::string profile_name_;
  uint32_t flags_ = 0;
};

// Raises EValidataError code 7 unless output is {0, nullptr} or a writable block larger than
// limit bytes.
void CheckOutputBlock(const vcert1::CryptoBuffer& output, uint32_t limit, const char* function_name);

}  // namespace grx
