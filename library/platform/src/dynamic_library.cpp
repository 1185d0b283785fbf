/*
 * Wraps a dlopen handle with ownership that moves: the destructor, move assignment and every
 * reopen close the previous handle first. Each failed open or symbol lookup stores the loader's
 * message in error_, and error_ is cleared when a new open starts.
 */
#include "platform/dynamic_library.h"

#include <dlfcn.h>

#include <utility>

namespace grx::platform {

namespace {

// dlerror is per thread and cleared by reading; it is read right after the failing call.
std::string LoaderError(const char* fallback) {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string(fallback);
}

}  // namespace

DynamicLibrary::~DynamicLibrary() { Close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool DynamicLibrary::OpenWith(const std::string& path, int flags) {
  Close();
  error_.clear();
  // Clears any stale dlerror text so that the message read after a failure belongs to this dlopen.
  dlerror();
  handle_ = dlopen(path.c_str(), flags);
  if (handle_ == nullptr) error_ = LoaderError("cannot load the library");
  return handle_ != nullptr;
}

bool DynamicLibrary::Open(const std::string& path) { return OpenWith(path, RTLD_NOW | RTLD_LOCAL); }

bool DynamicLibrary::OpenLoaded(const std::string& path) {
  // RTLD_NOLOAD makes dlopen succeed only when the library is already loaded in the process; it
  // returns a handle to it without loading it.
  return OpenWith(path, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
}

void* DynamicLibrary::Symbol(const char* name) {
  if (handle_ == nullptr) {
    error_ = "library not loaded";
    return nullptr;
  }
  // Cleared for the same reason as in OpenWith, so that the text LoaderError reads comes from this
  // dlsym.
  dlerror();
  void* address = dlsym(handle_, name);
  if (address == nullptr) error_ = LoaderError("symbol not found");
  return address;
}

void DynamicLibrary::Close() {
  if (handle_ != nullptr) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

}  // namespace grx::platform
