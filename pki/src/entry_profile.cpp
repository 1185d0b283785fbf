// Entry points: opening and closing a profile, finding and checking certificates.
#include <cstring>
#include <string_view>

#include "byte_reader.h"
#include "cert_record.h"
#include "entry_common.h"
#include "handles.h"
#include "memory.h"
#include "search.h"

using namespace zpki;

namespace {

constexpr std::string_view kSignedPrefix = "pse://signed/";
constexpr std::string_view kLocalPrefix = "file://";

std::string StorePath(uint32_t address, std::string_view prefix, const char* what) {
  const char* text = LiveText(address);
  if (text == nullptr) Fail(VCERT_E_INVALID_ARG, std::string(what) + " is not in a library block");
  const std::string_view path(text);
  if (!path.starts_with(prefix) || path.size() == prefix.size())
    Fail(VCERT_E_BAD_STORE_PATH, std::string(what) + " \"" + std::string(path) + "\"");
  return std::string(path.substr(prefix.size()));
}

void FillFromCertificate(X509* cert, StoreOrigin origin, uint32_t index, VCERT_CertRecord* record) {
  FillRecord(cert, origin, index, record->bytes);
}

}  // namespace

extern "C" {

// Reads a little-endian record. The size is at offset 0, the flags at 4, and the addresses of the
// signed and local store paths at 8 and 12. The address of the optional store name is at 16, where
// zero means no name.
VCERT_RESULT VCERT_InitializeEx(uint32_t version, const void* init, VCERT_HANDLE* ctx) {
  return Guard([&] {
    VCERT_HANDLE& result = Required(ctx, "context pointer");
    if (version != 1) Fail(VCERT_E_NOT_SUPPORTED, "init version " + std::to_string(version));
    if (init == nullptr) Fail(VCERT_E_INVALID_ARG, "no init record");
    const auto* record = static_cast<const uint8_t*>(init);
    if (GetLe32(record) != VCERT_INIT_RECORD_SIZE) Fail(VCERT_E_INVALID_ARG, "init record size");
    auto context = std::make_shared<Context>();
    context->flags = GetLe32(record + 4);
    const std::string signed_store = StorePath(GetLe32(record + 8), kSignedPrefix, "signed store path");
    const std::string local_store = StorePath(GetLe32(record + 12), kLocalPrefix, "local store path");
    if (GetLe32(record + 16) != 0) {
      const char* name = LiveText(GetLe32(record + 16));
      if (name == nullptr) Fail(VCERT_E_INVALID_ARG, "store name is not in a library block");
      context->store_name = name;
    }
    // *ctx is written only after Profile::Open and AddContext succeed, so a failure leaves the
    // caller's handle as it was.
    context->profile = Profile::Open(signed_store, local_store);
    result = AddContext(std::move(context));
  });
}

VCERT_RESULT VCERT_Uninitialize(VCERT_HANDLE ctx) {
  return Guard([&] {
    // RemoveContext also drops every connection opened under this context.
    if (!RemoveContext(ctx)) Fail(VCERT_E_BAD_HANDLE, "context " + std::to_string(ctx));
  });
}

VCERT_RESULT VCERT_FindCert(VCERT_HANDLE ctx, const void* search, uint32_t* count, VCERT_CertRecord** records) {
  return Guard([&] {
    uint32_t& found_count = Required(count, "count pointer");
    VCERT_CertRecord*& found_records = Required(records, "records pointer");
    // The outputs are cleared first, so any failure leaves a zero count and null records.
    found_count = 0;
    found_records = nullptr;
    const auto context = GetContext(ctx);
    const Search query = ReadSearch(static_cast<const uint8_t*>(search));
    const std::vector<Found> found = RunSearch(*context->profile, query, Now());
    // An empty result is reported as VCERT_E_CERT_NOT_FOUND, never as a zero count.
    if (found.empty()) Fail(VCERT_E_CERT_NOT_FOUND);
    auto* array = static_cast<VCERT_CertRecord*>(AllocateBlock(found.size() * sizeof(VCERT_CertRecord), Placement::kLow));
    std::size_t filled = 0;
    try {
      // own selects StoreOrigin::kSigned, otherwise kLocal, and each certificate's index is
      // carried into its record.
      for (; filled < found.size(); ++filled)
        FillFromCertificate(found[filled].cert, found[filled].own ? StoreOrigin::kSigned : StoreOrigin::kLocal,
                            found[filled].index, &array[filled]);
    } catch (...) {
      // Only the first filled records hold resources, so only they are released before the array
      // itself.
      for (std::size_t i = 0; i < filled; ++i) ReleaseRecord(array[i].bytes);
      ReleaseBlock(array);
      throw;
    }
    // The outputs are set only once every record is filled.
    found_count = static_cast<uint32_t>(found.size());
    found_records = array;
  });
}

VCERT_RESULT VCERT_FreeCert(VCERT_HANDLE, VCERT_CertRecord* record) {
  return Guard([&] {
    if (!ReleaseRecord(Required(record, "record").bytes)) Fail(VCERT_E_BAD_POINTER, "not a live certificate record");
  });
}

VCERT_RESULT VCERT_FreeCertId(VCERT_HANDLE, void* reference) {
  return Guard([&] {
    if (reference != nullptr && !ReleaseBlock(reference)) Fail(VCERT_E_BAD_POINTER);
  });
}

VCERT_RESULT VCERT_FreeFindResult(VCERT_HANDLE, uint32_t count, VCERT_CertRecord* records) {
  return Guard([&] {
    if (records == nullptr) return;
    // The product is computed in size_t. LiveRange must confirm that the whole array lies in a
    // live library block before any record is released.
    if (LiveRange(records, std::size_t{count} * sizeof(VCERT_CertRecord)).data() == nullptr) Fail(VCERT_E_BAD_POINTER);
    for (uint32_t i = 0; i < count; ++i) ReleaseRecord(records[i].bytes);
    ReleaseBlock(records);
  });
}

VCERT_RESULT VCERT_VerifyCert(VCERT_HANDLE ctx, const void* check, const VCERT_Buffer* encoding, VCERT_CertRecord* out) {
  return Guard([&] {
    const auto context = GetContext(ctx);
    if (check == nullptr) Fail(VCERT_E_INVALID_ARG, "no check record");
    const auto* record = static_cast<const uint8_t*>(check);
    // Only the checks word at offset 44 of the check record is read.
    const uint32_t checks = GetLe32(record + 44);
    if (checks & ~(VCERT_CHECK_TIME | VCERT_CHECK_CHAIN | VCERT_CHECK_REVOCATION))
      Fail(VCERT_E_INVALID_ARG, "unknown checks");
    X509Ptr cert = CertificateFromDer(InputOf(encoding));
    // Checks run for any purpose at the current time. out is filled only after Check returns, so a
    // failed check leaves it untouched.
    context->profile->Check(cert.get(), checks, Purpose::kAny, Now());
    if (out != nullptr) FillFromCertificate(cert.get(), StoreOrigin::kNone, 0, out);
  });
}

}  // extern "C"
