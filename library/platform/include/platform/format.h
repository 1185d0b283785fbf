// printf-style formatting into std::string, the form every log line and message of the
// library takes. Thread-safe.
#pragma once

#include <cstdarg>
#include <string>

namespace grx {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatV(const char* format, va_list args);

}  // namespace grx
