/*
 * Wraps the library's twelve required functions and looks up the eleven optional ones by name when
 * first needed. ResolveOnce asks the module finder once, keeps the module, stores each found
 * address in optional_ at the index of its bit and sets that bit in available_. Each optional
 * wrapper resolves first, then calls the stored address cast to its signature, or else returns a
 * fixed fallback code, with the "not supported" text where the signature has a message or block to
 * carry it.
 */
#include "binding/grx_api.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "binding/grx_api_texts.h"

namespace qx {

namespace {

// The optional entry points in lookup order; entry i has bit 1 << i.
constexpr std::array<const char*, 11> kOptionalNames = {
    "GRXExecTransIP",     "GRXGetExtData", "GRXConnectionStats", "GRXConnectionStatus",
    "GRXGetVersion",      "GRXConnectionCerts", "GRXGetServInfo", "GRXSoftConnect",
    "GRXLogon",           "GRXSelectBoards",    "GRXGetExtDataRange"};

// One place below the buffer size is left for the terminating zero.
constexpr std::size_t kMessageLimit = GRX_MESSAGE_BUFFER_SIZE - 1;

// A message buffer receives at most 255 characters and a terminating zero.
void CopyMessage(char* message, std::string_view text) {
  // With no buffer the text is dropped; the wrapper still returns its code.
  if (message == nullptr) return;
  // A 300-character text keeps its first 255 characters and gets its zero at message[255].
  const std::size_t n = std::min(text.size(), kMessageLimit);
  std::memcpy(message, text.data(), n);
  message[n] = '\0';
}

// The caller must name the function-pointer type that matches the looked-up symbol.
template <class Fn>
Fn As(void* address) {
  return reinterpret_cast<Fn>(address);
}

bool AllPresent(const TRequiredEntryPoints& r) {
  return r.GRXConnect && r.GRXDisconnect && r.GRXStructure && r.GRXOpenTable && r.GRXCloseTable &&
         r.GRXAddTable && r.GRXRefresh && r.GRXExecTrans && r.GRXErrorMsg && r.GRXFreeBuffer &&
         r.GRXGetSnapshot && r.GRXSetSnapshot;
}

}  // namespace

GRXApi::GRXApi(const TRequiredEntryPoints& required, TModuleFinder find_module)
    : required_(required), find_module_(std::move(find_module)) {
  // AllPresent tests each of the twelve pointers for null.
  if (!AllPresent(required_)) throw std::invalid_argument("GRXApi: a required entry point is missing");
}

void GRXApi::ResolveOnce() {
  if (lookup_done_) return;
  // Set first: whatever happens below, the lookup is not tried again.
  lookup_done_ = true;
  // Without a finder or a module every optional bit stays clear and every optional wrapper takes
  // its fallback.
  if (!find_module_) return;
  module_ = find_module_();
  if (!module_) return;
  // Index i matches both kOptionalNames and the enum bit 1 << i: "GRXLogon" at index 8 gives
  // ofLogon, 0x100.
  for (std::size_t i = 0; i < kOptionalCount; ++i) {
    optional_[i] = module_->Symbol(kOptionalNames[i]);
    if (optional_[i] != nullptr) available_ = static_cast<uint16_t>(available_ | (1u << i));
  }
}

void* GRXApi::Entry(TOptionalFunction bit) const {
  // countr_zero turns a single bit into its index, ofGetServInfo 0x040 giving 6; only single-bit
  // values pick the intended slot.
  return optional_[static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(bit)))];
}

uint16_t GRXApi::OptionalFunctions() {
  ResolveOnce();
  return available_;
}

int32_t GRXApi::GRXExecTransIP(int32_t handle, const char* name, const char* params, char* message,
                               int32_t client_address) {
  ResolveOnce();
  if (void* f = Entry(ofExecTransIP)) return As<TGRXExecTransIPFn>(f)(handle, name, params, message, client_address);
  CopyMessage(message, kExecTransIPNotSupported);
  return GRX_E_TRANS_REJECTED;
}

int32_t GRXApi::GRXGetExtData(int32_t handle, const char* dataset, const char* file_name, void** result) {
  ResolveOnce();
  if (void* f = Entry(ofGetExtData)) return As<TGRXGetExtDataFn>(f)(handle, dataset, file_name, result);
  // The count holds the text's full length; the text itself is cut to what the area holds.
  const std::string_view text = kGetExtDataNotSupported;
  const auto count = static_cast<int32_t>(text.size());
  // 256 bytes less the 4-byte count and the zero leave at most 251 characters.
  const std::size_t kept = std::min(text.size(), ext_data_fallback_.size() - 4 - 1);
  // Clearing removes any longer text left by an earlier fallback.
  ext_data_fallback_.fill('\0');
  std::memcpy(ext_data_fallback_.data(), &count, 4);
  std::memcpy(ext_data_fallback_.data() + 4, text.data(), kept);
  // With a null `result` the block is still written but not handed out.
  if (result != nullptr) *result = ext_data_fallback_.data();
  return GRX_E_TRANS_REJECTED;
}

int32_t GRXApi::GRXConnectionStats(int32_t handle, TGRXConnectionStats* stats) {
  ResolveOnce();
  if (void* f = Entry(ofConnectionStats)) return As<TGRXConnectionStatsFn>(f)(handle, stats);
  return kNotSupportedCode;
}

int32_t GRXApi::GRXConnectionStatus(int32_t handle) {
  ResolveOnce();
  if (void* f = Entry(ofConnectionStatus)) return As<TGRXConnectionStatusFn>(f)(handle);
  return kNotSupportedCode;
}

const char* GRXApi::GRXGetVersion() {
  ResolveOnce();
  if (void* f = Entry(ofGetVersion)) {
    // Callers build texts from the result; a library that answers null gets the empty text.
    const char* version = As<TGRXGetVersionFn>(f)();
    return version != nullptr ? version : "";
  }
  return "";
}

int32_t GRXApi::GRXConnectionCerts(int32_t handle, TGRXCertRecord* client, TGRXCertRecord* server) {
  ResolveOnce();
  if (void* f = Entry(ofConnectionCerts)) return As<TGRXConnectionCertsFn>(f)(handle, client, server);
  return kNotSupportedCode;
}

int32_t GRXApi::GRXGetServInfo(int32_t handle, const void** block, int32_t* length) {
  ResolveOnce();
  if (void* f = Entry(ofGetServInfo)) return As<TGRXGetServInfoFn>(f)(handle, block, length);
  // The length excludes any terminating zero.
  if (block != nullptr) *block = kGetServInfoNotSupported.data();
  if (length != nullptr) *length = static_cast<int32_t>(kGetServInfoNotSupported.size());
  return kNotSupportedCode;
}

int32_t GRXApi::GRXSoftConnect(const char* params, char* message) {
  ResolveOnce();
  if (void* f = Entry(ofSoftConnect)) return As<TGRXSoftConnectFn>(f)(params, message);
  CopyMessage(message, kSoftConnectNotSupported);
  return GRX_E_SETUP;
}

int32_t GRXApi::GRXLogon(int32_t handle, bool sync_time) {
  ResolveOnce();
  // The bool becomes the 1 or 0 that TGRXLogonFn takes as int32_t.
  if (void* f = Entry(ofLogon)) return As<TGRXLogonFn>(f)(handle, sync_time ? 1 : 0);
  return kNotSupportedCode;
}

}  // namespace qx
