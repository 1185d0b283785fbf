/*
 * Opens a local crypto-library context from a profile or a folder, and offers certificate search,
 * signing, encryption and decryption through it. A factory builds the provider and sets the two
 * store paths. Initialize then loads the library and passes an init record whose text fields point
 * into a library block. It stores the context in the link shared with certificates and checks the
 * session certificate. Searches fill a 216-byte search record with text addresses at each
 * criterion's offset, and FindCertificate wraps each returned record in a certificate object while
 * a guard frees the records not taken.
 */
#include "crypto/validata_provider.h"

#include <cstring>
#include <mutex>

#include "crypto/library_block.h"
#include "crypto/profile_registry.h"
#include "crypto/validata_error.h"
#include "platform/format.h"
#include "platform/memory_probe.h"
#include "platform/win1251.h"

namespace grx {

namespace {

// Size of the search record FindCert reads; every byte not set explicitly stays zero.
constexpr std::size_t kSearchRecordSize = 216;
constexpr uint32_t kAllFields = 0x7FFFF;

// The library's initialisation is not assumed to be reentrant.
std::mutex& InitializeLock() {
  static std::mutex lock;
  return lock;
}

// Bytes of the search record that hold each criterion type's text address.
int CriterionOffset(int type) {
  // Types with no slot give -1, and FindAllCertificates skips them, except type 10, whose texts go
  // to a separate address table.
  switch (type) {
    case 1: return 12;
    case 0: return 16;
    case 2: return 20;
    case 18: return 24;
    case 3: return 36;
    case 4: return 40;
    case 15: return 168;
    default: return -1;
  }
}

// Releases the records of a FindCert result that no certificate object took over, and the
// array itself.
class FoundRecords {
 public:
  // Takes over what FindCert returned. With count 0 and a null array, as after a failed call, the
  // destructor does nothing.
  FoundRecords(vcert1::Handle context, uint32_t count, uint8_t* records)
      : context_(context), count_(count), records_(records) {}
  ~FoundRecords() {
    if (records_ == nullptr) return;
    const auto& procs = vcert1::Procs();
    // Records before taken_ belong to certificate objects, whose destructors free them; only the
    // rest are freed here, and then the array.
    for (uint32_t i = taken_; i < count_; ++i) procs.FreeCert(context_, Record(i));
    procs.FreeMem(context_, records_);
  }
  FoundRecords(const FoundRecords&) = delete;
  FoundRecords& operator=(const FoundRecords&) = delete;

  uint32_t Count() const { return count_; }
  uint8_t* Record(uint32_t i) const { return records_ + std::size_t{i} * vcert1::kCertRecordSize; }
  // Record i now belongs to a certificate object.
  void Taken(uint32_t i) { taken_ = i + 1; }

 private:
  vcert1::Handle context_;
  uint32_t count_;
  uint8_t* records_;
  // Index of the first record not yet owned. Taken(i) moves it past i, which works because records
  // are taken strictly in order.
  uint32_t taken_ = 0;
};

}  // namespace

// An empty output (size 0 and null data) is accepted as is. Any other output must be writable and
// strictly larger than limit: with an input of 10 bytes, a 10-byte output is refused and an
// 11-byte one accepted.
void CheckOutputBlock(const vcert1::CryptoBuffer& output, uint32_t limit, const char* function_name) {
  if (output.size == 0 && output.data == nullptr) return;
  if (output.data == nullptr || output.size <= limit || !platform::CanWrite(output.data, output.size))
    throw EValidataError(std::string("Выходной блок памяти должен быть либо равен nil, либо указывать на выделенную "
                                     "программой область памяти размером больше входного блока"_w1251),
                         7, function_name);
}

// Token keeps construction to the factories. The link is made here, so certificates can share it
// from the start.
TValidataCryptoProvider::TValidataCryptoProvider(Token) : link_(std::make_shared<ValidataProviderLink>()) {}

std::unique_ptr<TValidataCryptoProvider> TValidataCryptoProvider::CreateLocal(const std::string& profile_name,
                                                                              uint32_t flags) {
  auto provider = std::make_unique<TValidataCryptoProvider>(Token());
  provider->flags_ = flags;
  const platform::Registry registry = platform::Registry::Default();
  // The store name is read unless kSkipStoreName is set; a missing value becomes an empty name.
  if (!(flags & kSkipStoreName)) provider->store_name_ = ReadStoreName(registry).value_or("");
  if (const auto chosen = ChooseProfile(registry, profile_name)) {
    provider->profile_name_ = chosen->name;
    provider->OpenStores(chosen->base_path);
  }
  // When no profile is chosen, the signed store path stays empty and the provider raises
  // kProfileNotFound with the call named, e.g. CryptoProvider.CreateLocal('user').
  if (provider->signed_store_path_.empty())
    CheckCryptoResult(static_cast<int32_t>(vcert1::kProfileNotFound),
                      Format("CryptoProvider.CreateLocal('%s')", profile_name.c_str()));
  provider->Initialize();
  return provider;
}

std::unique_ptr<TValidataCryptoProvider> TValidataCryptoProvider::CreateFromBasePath(const std::string& base_path,
                                                                                     uint32_t flags) {
  auto provider = std::make_unique<TValidataCryptoProvider>(Token());
  provider->flags_ = flags;
  provider->OpenStores(base_path.empty() || base_path.back() == '/' ? base_path : base_path + "/");
  provider->Initialize();
  return provider;
}

void TValidataCryptoProvider::OpenStores(const std::string& base_path) {
  signed_store_path_ = "pse://signed/" + base_path + "local.pse";
  local_store_path_ = "file://" + base_path + "local.gdbm";
}

void TValidataCryptoProvider::Initialize() {
  // Loading first means a missing library is reported under VCERT_InitializeEx with the load's
  // code.
  CheckCryptoResult(vcert1::LoadCryptoLibrary(), "VCERT_InitializeEx");
  // Init record: size, flags, then the addresses of the two store paths and the store name.
  LibraryBlock texts(signed_store_path_.size() + local_store_path_.size() + store_name_.size() + 3);
  uint8_t init[20] = {};
  PutField32(init, 0, sizeof init);
  PutField32(init, 4, flags_);
  std::size_t at = 0;
  PutField32(init, 8, texts.PutText(at, signed_store_path_));
  // at moves past each text and its terminator, so with paths of 20 and 25 characters the texts
  // start at 0, 21 and 47.
  at += signed_store_path_.size() + 1;
  PutField32(init, 12, texts.PutText(at, local_store_path_));
  at += local_store_path_.size() + 1;
  PutField32(init, 16, texts.PutText(at, store_name_));
  vcert1::Handle context = 0;
  {
    std::lock_guard lock(InitializeLock());
    CheckCryptoResult(vcert1::Procs().InitializeEx(1, init, &context), "VCERT_InitializeEx");
  }
  // The context is stored only after success, so a failed init leaves the link at 0 and
  // Uninitialize skips the library call.
  link_->context = context;
  local_ = true;
  // This runs after the context is stored. If it throws, the factory's unique_ptr destroys the
  // provider, and the destructor uninitialises the new context.
  CheckSessionCertificate();
}

void TValidataCryptoProvider::CheckSessionCertificate() {
  // Expiry is tested before revocation, so a certificate that is both expired and revoked reports
  // code 8.
  const auto certificate = SessionCertificate();
  const char* function = "TValidataCryptoProvider.CheckSessionCertificate";
  if (certificate->IsExpired())
    throw EValidataError(std::string("Срок действия вашего секретного ключа закончился"_w1251), 8, function);
  if (certificate->IsRevoked())
    throw EValidataError(std::string("Сертификат находится в списке отозванных"_w1251), 9, function);
}

TValidataCryptoProvider::~TValidataCryptoProvider() {
  try {
    Uninitialize();
  } catch (const std::exception&) {
    // A destructor cannot report; Uninitialize() is there for callers that want to know.
  }
}

void TValidataCryptoProvider::Uninitialize() {
  // Cached certificates and lists are dropped first, so records held only by them go back to the
  // library while the context is still valid.
  session_certificate_.reset();
  certificates_.reset();
  const vcert1::Handle context = link_->context;
  if (context == 0) return;
  // The link is cleared before the library call, so a second Uninitialize, such as the
  // destructor's after an explicit one, returns early.
  link_->context = 0;
  CheckCryptoResult(vcert1::Procs().Uninitialize(context), "VCERT_Uninitialize");
}

std::shared_ptr<TValidataCertificate> TValidataCryptoProvider::SessionCertificate() {
  // Otherwise the first certificate of the provider's own list is used. That list is never empty,
  // because a strict search with no match raises before the list is stored.
  if (session_certificate_) return session_certificate_;
  return Certificates()[0];
}

void TValidataCryptoProvider::SetSessionCertificate(std::shared_ptr<TValidataCertificate>) {
  session_certificate_.reset();
}

TValidataCertificates& TValidataCryptoProvider::Certificates() {
  if (!certificates_) {
    uint8_t search[kSearchRecordSize] = {};
    // Search type 1 with no session reference. The strict call with usage mask 0 keeps every
    // unexpired match and raises kCertNotFound when none remain.
    search[0] = 1;
    PutField32(search, 4, 0);
    PutField32(search, 212, kAllFields);
    certificates_ = FindCertificate(search, nullptr, 0, true);
  }
  return *certificates_;
}

void TValidataCryptoProvider::FindAllCertificates(std::unique_ptr<TValidataCertificates>& list,
                                                  const std::vector<int>& types, const std::vector<std::string>& texts,
                                                  bool option4, bool option8, bool strict) {
  // The first pass sizes the block: each text with its terminator, four bytes per type-10 text for
  // the address table at the block's start, and one more byte. Types {1, 10} with texts "ab" and
  // "cde" give 7 + 4 + 1 = 12 bytes.
  std::size_t room = 0;
  std::size_t issuer_count = 0;
  for (std::size_t i = 0; i < types.size() && i < texts.size(); ++i) {
    room += texts[i].size() + 1;
    if (types[i] == 10) ++issuer_count;
  }
  LibraryBlock block(room + 4 * issuer_count + 1);
  uint8_t search[kSearchRecordSize] = {};
  // The first byte is 2, plus 4 and 8 for the two options; option4 alone gives 6.
  search[0] = static_cast<uint8_t>(2 + (option4 ? 4 : 0) + (option8 ? 8 : 0));
  PutField32(search, 4, 0);  // session reference: none for a local provider
  uint32_t mask = 0;
  // Texts start after the address table, whose slots are filled in the order the type-10 texts
  // appear.
  std::size_t at = 4 * issuer_count;
  std::size_t issuer_index = 0;
  for (std::size_t i = 0; i < types.size() && i < texts.size(); ++i) {
    const int type = types[i];
    const int offset = CriterionOffset(type);
    if (offset < 0 && type != 10) continue;  // types the search record has no place for
    const uint32_t address = block.PutText(at, texts[i]);
    at += texts[i].size() + 1;
    // Each accepted type sets its own mask bit, so types 1 and 10 give 0x402. A repeated type
    // other than 10 overwrites the earlier text's address in its slot.
    mask |= 1u << type;
    if (type == 10)
      PutField32(block.Data(), 4 * issuer_index++, address);
    else
      PutField32(search, static_cast<std::size_t>(offset), address);
  }
  if (issuer_count > 0) {
    // The count and the table address are written only when there is a type-10 text; otherwise
    // both fields stay zero.
    PutField32(search, 180, static_cast<uint32_t>(issuer_count));
    PutField32(search, 184, block.Address(0));
  }
  PutField32(search, 8, mask);
  PutField32(search, 212, kAllFields);
  // With usage mask 9, a certificate whose KeyUsage lacks either bit is skipped. Results go into
  // the caller's list when one is given, and a new list is handed back only when the caller had
  // none.
  auto created = FindCertificate(search, list.get(), 9, strict);
  if (!list) list = std::move(created);
}

std::unique_ptr<TValidataCertificates> TValidataCryptoProvider::FindCertificate(const uint8_t* search,
                                                                                TValidataCertificates* list,
                                                                                uint16_t usage_mask, bool strict) {
  CheckCryptoResult(vcert1::LoadCryptoLibrary(), "VCERT_FindCert");
  uint32_t count = 0;
  uint8_t* records = nullptr;
  // The array and its records go under the guard at once, so every throw below still frees them.
  const int32_t result = vcert1::Procs().FindCert(Context(), search, &count, &records);
  FoundRecords found(Context(), result == 0 ? count : 0, result == 0 ? records : nullptr);
  // A non-strict search treats kCertNotFound as an empty result; a strict one raises every
  // failure.
  if (result != 0 && (strict || static_cast<uint32_t>(result) != vcert1::kCertNotFound))
    CheckCryptoResult(result, "VCERT_FindCert");
  // The pointer is checked against the set of existing lists, so a pointer to a destroyed list is
  // refused with code 7 rather than written to.
  if (list != nullptr && !TValidataCertificates::IsLive(list))
    throw EValidataError(std::string("Список сертификатов должен быть либо равен nil, либо содержать созданный вами "
                                     "объект"_w1251),
                         7, "FindCertificate");
  std::unique_ptr<TValidataCertificates> created;
  if (list == nullptr) {
    created = std::make_unique<TValidataCertificates>();
    list = created.get();
  }
  std::size_t added = 0;
  for (uint32_t i = 0; i < found.Count(); ++i) {
    auto certificate = std::make_shared<TValidataCertificate>(link_, found.Record(i));
    // The record is marked taken only after construction succeeds. A record whose constructor
    // throws stays with the guard and is freed with the rest.
    found.Taken(i);
    // Dropped certificates release their records as they go.
    if (certificate->IsExpired() || (certificate->KeyUsage() & usage_mask) != usage_mask) continue;
    list->Add(std::move(certificate));
    ++added;
  }
  // Strictness counts what was kept, so a search whose every match is expired or lacks the usage
  // still raises kCertNotFound.
  if (strict && added == 0) CheckCryptoResult(static_cast<int32_t>(vcert1::kCertNotFound), "VCERT_FindCert");
  return created;
}

void TValidataCryptoProvider::SignMem(bool option1, const vcert1::CryptoBuffer& input, vcert1::CryptoBuffer& output,
                                      bool option2, vcert1::CryptoBuffer* detached_target, bool option8) {
  // The input size is the limit, so an output block supplied by the caller must be larger than the
  // input.
  CheckOutputBlock(output, input.size, "TValidataCryptoProvider.SignMem");
  const vcert1::SignParams params{
      (option1 ? 1u : 0u) | (option2 ? 2u : 0u) | (detached_target != nullptr ? 4u : 0u) | (option8 ? 8u : 0u), 0};
  CheckCryptoResult(vcert1::Procs().SignMem(Context(), &params, &input, detached_target, &output), "VCERT_SignMem");
}

void TValidataCryptoProvider::EncryptMem(bool option, const vcert1::CryptoBuffer& input, vcert1::CryptoBuffer& output,
                                         const std::vector<std::shared_ptr<TValidataCertificate>>& recipients) {
  CheckOutputBlock(output, input.size, "TValidataCryptoProvider.EncryptMem");
  if (recipients.empty())
    throw EValidataError(std::string("Не заданы получатели зашифрованных данных"_w1251), 4,
                         "TValidataCryptoProvider.PrepareEncrypt");
  // The parameters take a contiguous array of records, so each recipient's record is copied into
  // one vector that stays alive for the call.
  std::vector<vcert1::CertRecord> copies;
  copies.reserve(recipients.size());
  for (const auto& recipient : recipients) copies.push_back(recipient->Record());
  const vcert1::EncryptParams params{0x40u | (option ? 1u : 0u), 0, static_cast<uint32_t>(copies.size()), copies.data()};
  CheckCryptoResult(vcert1::Procs().EncryptMem(Context(), &params, &input, &output), "VCERT_EncryptMem");
}

void TValidataCryptoProvider::EncryptMem(bool option, const vcert1::CryptoBuffer& input, vcert1::CryptoBuffer& output,
                                         const TValidataCertificates* recipients) {
  // A null list becomes an empty one, which the overload above rejects with code 4.
  static const std::vector<std::shared_ptr<TValidataCertificate>> kNone;
  EncryptMem(option, input, output, recipients != nullptr ? recipients->Items() : kNone);
}

std::unique_ptr<TValidataCertificate> TValidataCryptoProvider::DecryptMem(const vcert1::CryptoBuffer& input,
                                                                          vcert1::CryptoBuffer& output) {
  // The limit is one less than the input size, so the output must be at least as large as the
  // input; an empty input gives a limit of 0.
  CheckOutputBlock(output, input.size == 0 ? 0 : input.size - 1, "TValidataCryptoProvider.DecryptMem");
  const vcert1::DecryptParams params{0, 0, kAllFields};
  vcert1::CertRecord sender{};
  // The library fills sender with the sender's record, which AdoptRecord then takes over.
  CheckCryptoResult(vcert1::Procs().DecryptMem(Context(), &params, &input, &output, sender.data()), "VCERT_DecryptMem");
  return AdoptRecord(sender.data());
}

std::unique_ptr<TValidataCertificate> TValidataCryptoProvider::AdoptRecord(const uint8_t* record) {
  try {
    return std::make_unique<TValidataCertificate>(link_, record);
  } catch (...) {
    // FreeCert takes a writable record, so it gets a copy of the const input; the constructor's
    // exception is then rethrown unchanged.
    vcert1::CertRecord copy;
    std::memcpy(copy.data(), record, copy.size());
    vcert1::Procs().FreeCert(Context(), copy.data());
    throw;
  }
}

void TValidataCryptoProvider::FreeResult(vcert1::CryptoBuffer& buffer) {
  // A null data pointer is never passed to the library. The buffer is reset only after FreeMem
  // succeeds, so a failing free leaves it unchanged.
  if (buffer.data != nullptr) FreeMem(buffer.data);
  buffer = {};
}

void TValidataCryptoProvider::FreeMem(void* pointer) {
  CheckCryptoResult(vcert1::Procs().FreeMem(Context(), pointer), "VCERT_FreeMem");
}

}  // namespace grx
