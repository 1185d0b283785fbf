// GRXApi: the desktop client's binding of the grxlink library. The rest of the client calls
// every library function through it: the twelve required entry points, which the program
// binds when it is loaded, and the optional ones, which it looks up by name in the library it
// has already loaded. A missing optional function answers with a fixed fallback result (an
// error code and, where the caller shows one, a "not supported" text), so callers report it
// through their ordinary error path; OptionalFunctions() tells which ones are really there so
// that commands depending on them can be disabled.
//
// The lookup runs once, on the first call of OptionalFunctions() or of an optional wrapper,
// and is never repeated, whatever its outcome: a library that is found only later stays
// unseen for the life of the object.
//
// Not thread-safe: the client uses its binding from the user-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "binding/grx_entry_points.h"

namespace qx {

// Bits of OptionalFunctions(), in lookup order. Bits 0x800 to 0x8000 are always clear.
enum TOptionalFunction : uint16_t {
  ofExecTransIP = 0x001,
  ofGetExtData = 0x002,
  ofConnectionStats = 0x004,
  ofConnectionStatus = 0x008,
  ofGetVersion = 0x010,
  ofConnectionCerts = 0x020,
  ofGetServInfo = 0x040,
  ofSoftConnect = 0x080,
  ofLogon = 0x100,
  ofSelectBoards = 0x200,      // looked up only; never called
  ofGetExtDataRange = 0x400,   // looked up only; never called
};

// Error code of a missing function that has no code of its own. It lies outside the codes of
// this library edition, so GRXErrorMsg answers it with its text for unknown codes and the
// report takes its message from the result (see ServerMessage).
inline constexpr int32_t kNotSupportedCode = -34;

// A library that the process has loaded, asked for its exported names.
class TLoadedModule {
 public:
  virtual ~TLoadedModule() = default;
  // The address of an exported name, or nullptr when the library does not export it.
  virtual void* Symbol(const char* name) = 0;
};

// Finds the library among those the process has loaded, without loading it; nullptr when it
// is not there.
using TModuleFinder = std::function<std::unique_ptr<TLoadedModule>()>;

class GRXApi {
 public:
  // Every required entry point must be given (std::invalid_argument otherwise).
  GRXApi(const TRequiredEntryPoints& required, TModuleFinder find_module);
  GRXApi(const GRXApi&) = delete;
  GRXApi& operator=(const GRXApi&) = delete;

  // Required entry points, passed through unchanged.
  int32_t GRXConnect(const char* params, char* message) const { return required_.GRXConnect(params, message); }
  int32_t GRXDisconnect(int32_t handle) const { return required_.GRXDisconnect(handle); }
  int32_t GRXStructure(int32_t handle, void** result) const { return required_.GRXStructure(handle, result); }
  int32_t GRXOpenTable(int32_t handle, const char* name, const char* params, int32_t complete, void** result) const {
    return required_.GRXOpenTable(handle, name, params, complete, result);
  }
  int32_t GRXCloseTable(int32_t handle, int32_t table) const { return required_.GRXCloseTable(handle, table); }
  int32_t GRXAddTable(int32_t handle, int32_t table, int32_t ref) const {
    return required_.GRXAddTable(handle, table, ref);
  }
  int32_t GRXRefresh(int32_t handle, void** result) const { return required_.GRXRefresh(handle, result); }
  int32_t GRXExecTrans(int32_t handle, const char* name, const char* params, char* message) const {
    return required_.GRXExecTrans(handle, name, params, message);
  }
  const char* GRXErrorMsg(int32_t code) const { return required_.GRXErrorMsg(code); }
  int32_t GRXFreeBuffer(int32_t handle) const { return required_.GRXFreeBuffer(handle); }
  int32_t GRXGetSnapshot(int32_t handle, void** data, int32_t* length) const {
    return required_.GRXGetSnapshot(handle, data, length);
  }
  int32_t GRXSetSnapshot(int32_t handle, const void* data, int32_t length, char* message) const {
    return required_.GRXSetSnapshot(handle, data, length, message);
  }

  // The set of optional functions the library offers (TOptionalFunction bits).
  uint16_t OptionalFunctions();
  // Whether every function of `bits` is offered.
  bool Offers(uint16_t bits) { return (OptionalFunctions() & bits) == bits; }

  // Optional entry points: the library's result unchanged when it offers the function, else
  // the fallback noted at each.

  // -18, the "not supported" text in `message` (at most 255 characters and a zero).
  int32_t GRXExecTransIP(int32_t handle, const char* name, const char* params, char* message,
                         int32_t client_address);
  // -18, and `result` points at this object's own result block holding the "not supported"
  // text; the block lives as long as the object and is rewritten by the next fallback.
  int32_t GRXGetExtData(int32_t handle, const char* dataset, const char* file_name, void** result);
  // -34; the record stays as the caller prepared it.
  int32_t GRXConnectionStats(int32_t handle, TGRXConnectionStats* stats);
  // -34.
  int32_t GRXConnectionStatus(int32_t handle);
  // The empty text; never null.
  const char* GRXGetVersion();
  // -34; the records stay as they were.
  int32_t GRXConnectionCerts(int32_t handle, TGRXCertRecord* client, TGRXCertRecord* server);
  // -34, with `block` pointing at the "not supported" text and `length` its length.
  int32_t GRXGetServInfo(int32_t handle, const void** block, int32_t* length);
  // -1, the "not supported" text in `message`.
  int32_t GRXSoftConnect(const char* params, char* message);
  // -34.
  int32_t GRXLogon(int32_t handle, bool sync_time);

 private:
  static constexpr std::size_t kOptionalCount = 11;

  void ResolveOnce();
  void* Entry(TOptionalFunction bit) const;

  TRequiredEntryPoints required_;
  TModuleFinder find_module_;
  bool lookup_done_ = false;
  // Kept for the whole life of the binding, so the looked-up addresses stay valid.
  std::unique_ptr<TLoadedModule> module_;
  std::array<void*, kOptionalCount> optional_{};
  uint16_t available_ = 0;
  // The fallback result block of GRXGetExtData: a 32-bit byte count and at most 251
  // characters with a terminating zero.
  alignas(4) std::array<char, 256> ext_data_fallback_{};
};

}  // namespace qx
