// The fourteen exports: argument checks in their fixed order, the session lookup, and the
// call behind each. No exception and no signal leaves this file.
#include "grxlink.h"

#include <cstring>
#include <string>

#include "api/connect_list.h"
#include "api/error_codes.h"
#include "api/message_buffer.h"
#include "api/session_calls.h"
#include "platform/memory_probe.h"
#include "platform/win1251.h"
#include "transport/socket_layer.h"

// Exported with C linkage and default visibility, so the names stay unmangled and visible to the
// host.
#define GRX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using grx::TConnectList;
using grx::TConnection;
namespace platform = grx::platform;

// Texts are probed up to their zero, at most this far.
constexpr std::size_t kTextProbe = 1000;
// The parameter string may be longer than a text argument; it is probed as far as its
// length check needs, so the length check never reads unprobed memory.
constexpr std::size_t kParamsLimit = 4096;

// A null text counts as valid and later reads as empty. Otherwise up to 1000 bytes are probed.
bool TextOk(const char* text) { return text == nullptr || platform::CanReadText(text, kTextProbe); }

std::string_view TextOf(const char* text) { return text == nullptr ? std::string_view() : std::string_view(text); }

// Only writability is checked; the caller's pointer is overwritten afterwards.
bool ResultPointerOk(void** result) { return platform::CanWrite(result, sizeof *result); }

bool MessageBufferOk(char* message) { return platform::CanWrite(message, grx::kMessageBufferSize); }

// Runs a call body; an exception that escapes it (none should) becomes the unknown error.
template <typename Body>
int32_t Guarded(Body body) noexcept {
  // A catch-all keeps any exception from crossing the C boundary.
  try {
    return body();
  } catch (...) {
    return grx::kUnknownError;
  }
}

}  // namespace

GRX_EXPORT int32_t GRXConnect(const char* params, char* message) {
  return Guarded([&]() -> int32_t {
    // The message buffer is checked first, because the later failures write their text into it.
    if (!MessageBufferOk(message)) return grx::kBadPointer;
    if (params != nullptr && !platform::CanReadText(params, kParamsLimit + 1)) {
      grx::CopyToMessageBuffer(message, "Неверный указатель в аргументе Params [GRXConnect]"_w1251);
      return grx::kBadPointer;
    }
    // strnlen stops at 4097 bytes, so an overlong string gives a length of 4097 and the check
    // below. Example: a 5000-byte string gives -1 with the length message.
    const std::string_view text = params == nullptr ? std::string_view() : std::string_view(params, strnlen(params, kParamsLimit + 1));
    if (text.size() > kParamsLimit) {
      grx::CopyToMessageBuffer(message, "Слишком длинная строка в аргументе Params [GRXConnect]"_w1251);
      return grx::kSetupError;
    }
    return grx::ConnectSession(text, message);
  });
}

GRX_EXPORT int32_t GRXDisconnect(int32_t handle) {
  return Guarded([&]() -> int32_t {
    auto& list = TConnectList::Instance();
    // The logoff is sent only for a live session. Free still runs, and its code is the result.
    const auto found = list.Lookup(handle);
    if (found.code == grx::kOk) grx::SendLogoff(*found.session);
    return list.Free(handle);
  });
}

// Needs no guard; the text is static and zero-terminated for any code.
GRX_EXPORT const char* GRXErrorMsg(int32_t code) { return grx::ErrorText(code).data(); }

GRX_EXPORT int32_t GRXFreeBuffer(int32_t handle) {
  return Guarded([&]() -> int32_t {
    const auto found = TConnectList::Instance().Lookup(handle);
    if (found.code != grx::kOk) return found.code;
    if (found.session->log_level >= 2) found.session->Log("GRXFreeBuffer()");
    found.session->ReleaseReplyBuffer();
    return grx::kOk;
  });
}

GRX_EXPORT int32_t GRXStructure(int32_t handle, void** result) {
  return Guarded([&]() -> int32_t {
    if (!ResultPointerOk(result)) return grx::kBadPointer;
    *result = nullptr;
    const auto found = TConnectList::Instance().Lookup(handle);
    if (found.code != grx::kOk) return found.code;
    return grx::RequestStructure(*found.session, result);
  });
}

GRX_EXPORT int32_t GRXExecTransIP(int32_t handle, const char* name, const char* params, char* message,
                                  int32_t client_address) {
  return Guarded([&]() -> int32_t {
    if (!MessageBufferOk(message)) return grx::kBadPointer;
    if (!TextOk(name) || !TextOk(params)) return grx::kBadPointer;
    const auto found = TConnectList::Instance().Lookup(handle);
    if (found.code != grx::kOk) return found.code;
    return grx::ExecTransaction(*found.session, TextOf(name), TextOf(params), message, client_address);
  });
}

GRX_EXPORT int32_t GRXExecTrans(int32_t handle, const char* name, const char* params, char* message) {
  // An address of 0 is passed for the plain transaction call.
  return GRXExecTransIP(handle, name, params, message, 0);
}

GRX_EXPORT int32_t GRXGetExtData(int32_t handle, const char* dataset, const char* file_name, void** result) {
  return Guarded([&]() -> int32_t {
    if (!ResultPointerOk(result)) return grx::kBadPointer;
    if (!TextOk(dataset) || !TextOk(file_name)) return grx::kBadPointer;
    const auto found = TConnectList::Instance().Lookup(handle);
    if (found.code != grx::kOk) return found.code;
    return grx::DownloadFile(*found.session, TextOf(dataset), TextOf(file_name), result);
  });
}

GRX_EXPORT int32_t GRXOpenTable(int32_t handle, const char* name, const char* params, int32_t complete,
                                void** result) {
  return Guarded([&]() -> int32_t {
    if (!ResultPointerOk(result)) return grx::kBadPointer;
    if (!TextOk(name) || !TextOk(params)) return grx::kBadPointer;
    const auto found = TConnectList::Instance().Lookup(handle);
    *result = nullptr;
    if (found.code != grx::kOk) return found.code;
    return grx::OpenTable(*found.session, TextOf(name), TextOf(params), complete, result);
  });
}

GRX_EXPORT int32_t GRXAddTable(int32_t handle, int32_t table_handle, int32_t ref) {
  return Guarded([&]() -> int32_t {
    const auto found = TConnectList::Instance().Lookup(handle);
    if (found.code != grx::kOk) return found.code;
    return grx::AddTable(*found.session, table_handle, ref);
  });
}

GRX_EXPORT int32_t GRXRefresh(int32_t handle, void** result) {
  return Guarded([&]() -> int32_t {
    if (!ResultPointerOk(result)) return grx::kBadPointer;
    *result = nullptr;
    const auto found = TConnectList::Instance().Lookup(handle);
    if (found.code != grx::kOk) return found.code;
    return grx::Refresh(*found.session, result);
  });
}

GRX_EXPORT int32_t GRXCloseTable(int32_t handle, int32_t table_handle) {
  return Guarded([&]() -> int32_t {
    const auto found = TConnectList::Instance().Lookup(handle);
    if (found.code != grx::kOk) return found.code;
    return grx::CloseTable(*found.session, table_handle);
  });
}

GRX_EXPORT int32_t GRXGetSnapshot(int32_t handle, void** data, int32_t* length) {
  return Guarded([&]() -> int32_t {
    if (!platform::CanWrite(data, sizeof *data) || !platform::CanWrite(length, sizeof *length))
      return grx::kBadPointer;
    *data = nullptr;
    *length = 0;
    const auto found = TConnectList::Instance().Lookup(handle);
    if (found.code != grx::kOk) return found.code;
    return grx::GetSnapshot(*found.session, data, length);
  });
}

GRX_EXPORT int32_t GRXSetSnapshot(int32_t handle, const void* data, int32_t length, char* message) {
  return Guarded([&]() -> int32_t {
    // A negative length reads as no bytes at all; it cannot describe caller memory.
    if (length < 0) return grx::kBadPointer;
    // A length of 0 skips the probe, so data may then be null.
    if (length > 0 && !platform::CanRead(data, static_cast<std::size_t>(length))) return grx::kBadPointer;
    if (!MessageBufferOk(message)) return grx::kBadPointer;
    const auto found = TConnectList::Instance().Lookup(handle);
    if (found.code != grx::kOk) return found.code;
    return grx::SetSnapshot(*found.session, data, length, message);
  });
}

// The process detaches the library: free every session, highest slot first, without a
// logoff.
__attribute__((destructor)) static void UnloadLibrary() {
  // No exception may leave a function run at library unload. Sessions are freed before the socket
  // layer is cleaned up.
  try {
    TConnectList::Instance().FreeAll();
    grx::SocketCleanup();
  } catch (...) {
  }
}
