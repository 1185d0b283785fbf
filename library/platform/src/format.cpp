/*
 * Formats printf-style into a std::string. FormatV measures the result on a copy of the argument
 * list, then formats into a string of exactly that size.
 */
#include "platform/format.h"

#include <cstdio>

namespace grx {

std::string FormatV(const char* format, va_list args) {
  va_list measure;
  // The measuring call uses up its va_list, so the second call needs the untouched original.
  va_copy(measure, args);
  const int needed = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (needed <= 0) return {};
  std::string out(static_cast<std::size_t>(needed), '\0');
  // Passing size() + 1 leaves room for the terminating zero; std::string keeps that byte past
  // size().
  std::vsnprintf(out.data(), out.size() + 1, format, args);
  return out;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = FormatV(format, args);
  va_end(args);
  return out;
}

}  // namespace grx
