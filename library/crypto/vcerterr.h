// Texts of the crypto library's result codes and of the binding's own codes, in
// Windows-1251. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace grx {

// -1: the library or a component of it cannot be loaded (file name and the loader's reason);
// -2: the library lacks an entry point (file name and the entry point); any other code: the
// library's own text, or "unknown error" while the library is not loaded.
std::string CryptoErrorText(int32_t code);

}  // namespace grx
