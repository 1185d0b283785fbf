/*
 * Reads the certificate records the crypto library fills in, keeps a private copy of each, and
 * tracks which certificate lists exist. Fields are read as little-endian 32-bit values at fixed
 * offsets, and text fields hold 32-bit addresses of library memory. The constructor picks the key
 * reference from the flag bits, and the destructor returns the record's blocks to the library
 * while it is loaded. Expiry compares the validity seconds converted to local day numbers, and
 * revocation asks VerifyCert. Each list constructor and destructor adds or removes the list in a
 * mutex-guarded process-wide set that IsLive consults.
 */
#include "crypto/validata_certificate.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>

#include "crypto/validata_error.h"
#include "platform/clock.h"
#include "platform/win1251.h"

namespace grx {

namespace {

// Flag bits of the record's first field; which of them are set decides the key reference and which
// blocks the destructor frees.
constexpr uint32_t kHasRef2 = 0x1;
constexpr uint32_t kHasRef1 = 0x2;
constexpr uint32_t kHasKeyId = 0x8000;
constexpr uint32_t kHasEncoding = 0x10000;
constexpr uint32_t kHasKeyPair = 0x20000;
constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 in days since 1899-12-30

// Assembles the four bytes lowest first, so the bytes 01 00 00 00 give 1 whatever the host's byte
// order.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Blocks named in a record are 32-bit addresses (the library keeps them below 2 GiB).
const char* TextAt(uint32_t address) {
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(address));
}

// Local time minus UTC, in seconds, as the zone reports it now (daylight saving included).
int64_t ZoneOffsetSeconds() {
  // Computed once, on the first call, by comparing the local clock as a day number with the system
  // clock's UTC time in the same units; a later change of zone or of daylight saving is not seen.
  static const int64_t offset = [] {
    const double local_days = platform::ToDays(platform::LocalNow());
    const auto utc = std::chrono::system_clock::now().time_since_epoch();
    // For example, a local clock three hours ahead gives a difference of 0.125 days, which rounds
    // to 180 minutes, so the offset is 10800 seconds.
    const double utc_days = kUnixEpochDays + std::chrono::duration<double>(utc).count() / 86400.0;
    // Zones differ from UTC by whole minutes.
    return static_cast<int64_t>(std::llround((local_days - utc_days) * 1440.0)) * 60;
  }();
  return offset;
}

// The set and its mutex are function-local statics, so they exist before any list is built,
// whatever the order of static initialisation.
std::mutex& LiveListsMutex() {
  static std::mutex mutex;
  return mutex;
}
std::set<const TValidataCertificates*>& LiveLists() {
  static std::set<const TValidataCertificates*> lists;
  return lists;
}

}  // namespace

// Splits the seconds into whole UTC days and seconds of the day before adding the offset, so the
// day count stays exact. For 19000 days plus 3600 seconds in a zone two hours west (-7200), rest
// is -3600. It becomes 82800 with days at 18999, and the result is 25569 + 18999 + 0.9583.
double CertificateTimeToLocalDays(uint32_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = static_cast<int64_t>(seconds % 86400) + ZoneOffsetSeconds();
  // A zone east of UTC can carry the time into the next day as a zone west of it into the
  // previous one.
  while (rest < 0) {
    rest += 86400;
    --days;
  }
  while (rest >= 86400) {
    rest -= 86400;
    ++days;
  }
  return kUnixEpochDays + static_cast<double>(days) + static_cast<double>(rest) / 86400.0;
}

// The record's library blocks pass to this object only once the constructor completes; when it
// throws below, nothing here frees them.
TValidataCertificate::TValidataCertificate(std::shared_ptr<ValidataProviderLink> owner, const uint8_t* record)
    : owner_(std::move(owner)) {
  std::memcpy(record_.data(), record, record_.size());
  const uint32_t flags = Flags();
  // The key kinds are tried in this order, so a record with a key pair uses it even when it also
  // has a key identifier or an issuer and serial.
  if (flags & kHasKeyPair) {
    key_ = {2, Field32(196), Field32(200)};
  } else if (flags & kHasKeyId) {
    key_ = {1, Field32(160), 0};
  } else if ((flags & kHasRef1) && (flags & kHasRef2)) {
    key_ = {0, Field32(4), Field32(8)};
  } else {
    throw EValidataError(
        std::string("В сертификате не определен ни идентификатор ключа ни издатель и серийный номер"_w1251), 1,
        "TValidataCertificate.Create");
  }
}

TValidataCertificate::~TValidataCertificate() {
  // Without a loaded library there are no entry points to call, so the blocks are left alone.
  if (!vcert1::IsLoaded()) return;
  const auto& procs = vcert1::Procs();
  // A certificate made by a provider frees its whole record through FreeCert with the link's
  // current context, which is 0 once the provider has uninitialised.
  if (owner_) {
    procs.FreeCert(owner_->context, record_.data());
    return;
  }
  const uint32_t flags = Flags();
  // Without an owner, only the references that the flag bits mark as present are released, each
  // with context 0.
  if (flags & kHasRef2) procs.FreeCertId(0, const_cast<char*>(TextAt(Field32(8))));
  if (flags & kHasRef1) procs.FreeCertId(0, const_cast<char*>(TextAt(Field32(4))));
}

uint32_t TValidataCertificate::Field32(std::size_t offset) const { return Le32(record_.data() + offset); }

uint32_t TValidataCertificate::Flags() const { return Field32(0); }

uint16_t TValidataCertificate::KeyUsage() const {
  // The two bytes at 36 and 37, low byte first.
  return static_cast<uint16_t>(record_[36] | record_[37] << 8);
}

uint32_t TValidataCertificate::ValidFrom() const { return Field32(40); }

uint32_t TValidataCertificate::ValidTo() const { return Field32(44); }

std::string TValidataCertificate::Text() const {
  // Address zero means no name and gives an empty string instead of reading memory at address 0.
  const uint32_t address = Field32(12);
  return address == 0 ? std::string() : std::string(TextAt(address));
}

std::vector<std::string> TValidataCertificate::TextList() const {
  std::vector<std::string> texts;
  const uint32_t count = Field32(172);
  const uint32_t list = Field32(176);
  // A null list yields no texts even when the count field is nonzero; null entries inside the list
  // become empty strings, so positions are kept.
  if (list == 0) return texts;
  for (uint32_t i = 0; i < count; ++i) {
    const auto* entry = reinterpret_cast<const uint8_t*>(TextAt(list)) + 4 * i;
    const uint32_t address = Le32(entry);
    texts.emplace_back(address == 0 ? "" : TextAt(address));
  }
  return texts;
}

vcert1::CryptoBuffer TValidataCertificate::Encoding() const {
  // Returns an empty buffer when the flag is clear, which gives the size 0 the header promises.
  if (!(Flags() & kHasEncoding)) return {};
  return {Field32(188), const_cast<char*>(TextAt(Field32(192)))};
}

bool TValidataCertificate::IsExpired() const {
  const double now = platform::ToDays(platform::LocalNow());
  // A time equal to either end counts as valid, since only times strictly before or after the
  // period are expired.
  return now < CertificateTimeToLocalDays(ValidFrom()) || now > CertificateTimeToLocalDays(ValidTo());
}

bool TValidataCertificate::IsRevoked() const {
  if (!(Flags() & kHasEncoding))
    throw EValidataError(std::string("В сертификате не определено его представление в DER-кодировке"_w1251), 3,
                         "TValidataCertificate.Show");
  // Loads the library, or raises its load error under VerifyCert's name, before any entry point is
  // used.
  CheckCryptoResult(vcert1::LoadCryptoLibrary(), "VCERT_VerifyCert");
  // Check record: session reference at 4, the checks at 44 (4: revocation).
  uint8_t check[48] = {};
  check[44] = 4;
  const vcert1::CryptoBuffer encoding = Encoding();
  vcert1::CertRecord result{};
  const auto& procs = vcert1::Procs();
  // A certificate made without a provider is checked with context 0.
  const vcert1::Handle context = owner_ ? owner_->context : 0;
  // On success the library fills result with blocks of its own, which FreeCert then returns; on
  // failure nothing is freed.
  if (procs.VerifyCert(context, check, &encoding, result.data()) != 0) return true;
  procs.FreeCert(context, result.data());
  return false;
}

TValidataCertificates::TValidataCertificates() {
  // Registering here and removing in the destructor keeps the set equal to the lists that exist.
  std::lock_guard lock(LiveListsMutex());
  LiveLists().insert(this);
}

TValidataCertificates::~TValidataCertificates() {
  // Clear runs first, so each certificate's count drops before this list is forgotten.
  Clear();
  std::lock_guard lock(LiveListsMutex());
  LiveLists().erase(this);
}

bool TValidataCertificates::IsLive(const TValidataCertificates* list) {
  std::lock_guard lock(LiveListsMutex());
  return LiveLists().contains(list);
}

void TValidataCertificates::Add(std::shared_ptr<TValidataCertificate> certificate) {
  // The count goes up before the pointer is moved, while certificate still refers to the object.
  ++certificate->ref_count_;
  items_.push_back(std::move(certificate));
}

void TValidataCertificates::Clear() {
  // Each counter falls by one per entry, so a certificate added twice to this list loses two.
  for (auto& item : items_) --item->ref_count_;
  items_.clear();
}

}  // namespace grx
