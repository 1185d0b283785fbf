// Test helper: required entry points that answer -16 (unknown error) without reaching any
// library, for tests of what the binding and its callers do around them.
#pragma once

#include "binding/grx_entry_points.h"

namespace qx::test {

inline int32_t NoConnect(const char*, char*) { return -16; }
inline int32_t NoHandle(int32_t) { return -16; }
inline int32_t NoResult(int32_t, void**) { return -16; }
inline int32_t NoOpen(int32_t, const char*, const char*, int32_t, void**) { return -16; }
inline int32_t NoClose(int32_t, int32_t) { return -16; }
inline int32_t NoAdd(int32_t, int32_t, int32_t) { return -16; }
inline int32_t NoExec(int32_t, const char*, const char*, char*) { return -16; }
inline const char* NoText(int32_t) { return ""; }
inline int32_t NoGetSnapshot(int32_t, void**, int32_t*) { return -16; }
inline int32_t NoSetSnapshot(int32_t, const void*, int32_t, char*) { return -16; }

inline TRequiredEntryPoints UnreachableEntryPoints(decltype(&::GRXErrorMsg) error_text = &NoText) {
  return {NoConnect, NoHandle, NoResult, NoOpen,     NoClose,       NoAdd,
          NoResult,  NoExec,   error_text, NoHandle, NoGetSnapshot, NoSetSnapshot};
}

}  // namespace qx::test
