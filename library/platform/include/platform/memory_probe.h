// Probes of caller pointers: whether memory can be read or written without a fault. A null
// pointer never passes. Other addresses are probed through the process's own memory with
// process_vm_readv/process_vm_writev, which report a bad address as an error, not a signal.
// Writability is probed by reading the bytes and writing them back unchanged, so the caller's
// data stays as it was. Thread-safe.
#pragma once

#include <cstddef>

namespace grx::platform {

bool CanRead(const void* address, std::size_t size);
bool CanWrite(void* address, std::size_t size);

// A zero-terminated text is readable up to its zero or, when longer, for max_bytes bytes.
bool CanReadText(const char* text, std::size_t max_bytes);

}  // namespace grx::platform
