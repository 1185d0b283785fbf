/*
 * Loads the crypto shared library once per process, resolves its entry points into a table and
 * keeps the outcome and any failure text. State gives a single LoadState that is never destroyed.
 * LoadCryptoLibrary runs Load under that state's once_flag, and every accessor reads the same
 * state afterwards.
 */
#include "crypto/vcert1.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/dynamic_library.h"

namespace grx::vcert1 {

namespace {

constexpr char kDefaultFileName[] = "libzpki1.so";

struct LoadState {
  std::once_flag once;
  std::atomic<bool> loaded{false};
  Result result = kNotLoaded;
  std::string file_name;
  std::string load_error;
  std::string missing_name;
  TDLLProcs procs;
  platform::DynamicLibrary library;
};

// Deliberately never destroyed: sessions and static objects may still call into the library
// while the process exits, so it stays loaded to the end.
LoadState& State() {
  // Placement new into static raw storage, so no destructor is registered to run at exit.
  static LoadState* state = [] {
    static std::aligned_storage_t<sizeof(LoadState), alignof(LoadState)> storage;
    return ::new (&storage) LoadState();
  }();
  return *state;
}

template <typename Function>
bool Resolve(platform::DynamicLibrary& library, const char* name, Function& target) {
  void* address = library.Symbol(name);
  // A symbol the loader cannot find counts as missing.
  if (address == nullptr) return false;
  target = reinterpret_cast<Function>(address);
  return true;
}

void Load(LoadState& state) {
  const char* override_path = std::getenv("ZPKI_LIBRARY");
  // An empty $ZPKI_LIBRARY is treated as unset.
  state.file_name = override_path != nullptr && *override_path != '\0' ? override_path : kDefaultFileName;
  if (!state.library.Open(state.file_name)) {
    state.load_error = state.library.ErrorText();
    state.result = kNotLoaded;
    return;
  }
// On the first unresolved name the whole table is reset to nulls, so callers never see a partly
// filled table.
#define VCERT1_RESOLVE(name, type)                                   \
  if (!Resolve(state.library, "VCERT_" #name, state.procs.name)) { \
    state.missing_name = "VCERT_" #name;                             \
    state.procs = TDLLProcs{};                                       \
    state.result = kMissingFunction;                                 \
    return;                                                          \
  }
  VCERT1_PROCS(VCERT1_RESOLVE)
#undef VCERT1_RESOLVE
  state.result = 0;
  // The release store comes after procs and result are written, so IsLoaded's acquire load then
  // sees the complete table.
  state.loaded.store(true, std::memory_order_release);
}

}  // namespace

Result LoadCryptoLibrary() {
  LoadState& state = State();
  // Concurrent callers wait until the first one finishes Load; every caller then reads the same
  // kept result.
  std::call_once(state.once, [&state] { Load(state); });
  return state.result;
}

bool IsLoaded() { return State().loaded.load(std::memory_order_acquire); }

const TDLLProcs& Procs() { return State().procs; }

std::string LibraryFileName() {
  LoadState& state = State();
  // Before any load, the name is recomputed the way Load chooses it.
  if (!state.file_name.empty()) return state.file_name;
  const char* override_path = std::getenv("ZPKI_LIBRARY");
  return override_path != nullptr && *override_path != '\0' ? override_path : kDefaultFileName;
}

std::string LoadErrorText() { return State().load_error; }

std::string MissingFunctionName() { return State().missing_name; }

}  // namespace grx::vcert1
