/*
 * Wraps a platform dynamic library handle as a TLoadedModule and searches a list of names for the
 * first library the process already has loaded.
 */
#include "binding/loaded_library.h"

#include "platform/dynamic_library.h"

namespace qx {

namespace {

class TDynamicModule : public TLoadedModule {
 public:
  explicit TDynamicModule(grx::platform::DynamicLibrary library) : library_(std::move(library)) {}
  void* Symbol(const char* name) override { return library_.Symbol(name); }

 private:
  grx::platform::DynamicLibrary library_;
};

}  // namespace

std::vector<std::string> GrxlinkModuleNames() { return {"libgrxlink.so", QX_GRXLINK_SONAME}; }

// Names are tried in order, each with a fresh handle, so the first hit wins; the result is nullptr
// when none of them is loaded.
std::unique_ptr<TLoadedModule> FindLoadedModule(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    grx::platform::DynamicLibrary library;
    if (library.OpenLoaded(name)) return std::make_unique<TDynamicModule>(std::move(library));
  }
  return nullptr;
}

std::unique_ptr<TLoadedModule> FindLoadedGrxlink() { return FindLoadedModule(GrxlinkModuleNames()); }

}  // namespace qx
