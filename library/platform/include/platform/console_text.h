// Text for the console: Windows-1251 bytes converted to the charset of the current locale
// (UTF-8 on most systems), so that Russian texts show correctly. Thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace grx::platform {

// Characters that the console's charset cannot show become '?'. When the locale's charset is
// Windows-1251 itself, the text is returned unchanged.
std::string Cp1251ToConsole(std::string_view text);

}  // namespace grx::platform
