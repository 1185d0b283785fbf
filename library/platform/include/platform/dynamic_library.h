// A shared library loaded at run time (dlopen) and the addresses of its functions (dlsym).
//
// DynamicLibrary owns one loader handle and closes it when destroyed or reopened. A failed
// Open or Symbol keeps the loader's reason in ErrorText. Thread-safety: one object is used
// by one thread at a time (the loader itself is thread-safe); the error text is the
// object's own, not the thread's dlerror state.
#pragma once

#include <string>

namespace grx::platform {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads the library; a name without "/" is searched on the loader's path. False on
  // failure, with the reason in ErrorText. An open library is closed first.
  bool Open(const std::string& path);

  // Takes a handle to a library that is loaded already, without loading it (RTLD_NOLOAD).
  // False when it is not loaded.
  bool OpenLoaded(const std::string& path);

  bool IsOpen() const { return handle_ != nullptr; }

  // The address of an exported name, or nullptr when the library lacks it (reason in
  // ErrorText) or is not open.
  void* Symbol(const char* name);

  // Unloads the library; its function addresses become invalid.
  void Close();

  const std::string& ErrorText() const { return error_; }

 private:
  bool OpenWith(const std::string& path, int flags);

  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace grx::platform
