// The one place of zpki (library and tool) that calls the operating system: files, folders,
// the environment and low memory mappings. Each function reports the system error as errno
// text in its failure. Thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace zpki::os {

// Reads a whole file. nullopt when it cannot be read; error (when given) gets the reason.
std::optional<std::string> ReadFile(const std::string& path, std::string* error = nullptr);

// True when the file exists and gives no access to group or others. error gets the reason
// when it is false.
bool IsOwnerOnly(const std::string& path, std::string* error);

bool Exists(const std::string& path);

// Writes a file through a temporary file in the same folder and a rename, so readers see the
// old or the new content, never a part. The file gets the given mode. False with error set on
// failure.
bool WriteFileAtomic(const std::string& path, const std::string& bytes, unsigned mode, std::string* error);

// Creates a folder and its missing parents; the new folders get mode. An existing folder is
// fine.
bool MakeDirectories(const std::string& path, unsigned mode, std::string* error);

// Absolute form of a path (the folder need not exist).
std::string AbsolutePath(const std::string& path);

std::optional<std::string> GetEnv(const char* name);

// Maps size bytes of zeroed read-write memory below 2 GiB, or gives nullptr.
void* MapLow(std::size_t size);
void UnmapLow(void* address, std::size_t size);

}  // namespace zpki::os
