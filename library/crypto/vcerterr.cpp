/*
 * Turns a crypto result code into Windows-1251 text. The binding's own load failures get texts
 * naming the library file, plus the loader's reason or the missing entry point. Other codes go to
 * the library's own text function once it is loaded, and the reply is trimmed.
 */
#include "crypto/vcerterr.h"

#include "crypto/vcert1.h"
#include "platform/format.h"
#include "platform/win1251.h"

namespace grx {

namespace {

std::string Trim(std::string text) {
  // The unsigned cast keeps Windows-1251 letters, negative as char, from counting as blank.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  std::size_t first = 0;
  while (first < text.size() && blank(text[first])) ++first;
  return text.substr(first);
}

}  // namespace

std::string CryptoErrorText(int32_t code) {
  if (code == vcert1::kNotLoaded) {
    std::string text = Format("Не найдена библиотека ПКЗИ \"ВАЛИДАТА\" %s или один из ее компонентов"_w1251.data(),
                              vcert1::LibraryFileName().c_str());
    const std::string reason = vcert1::LoadErrorText();
    if (!reason.empty()) text += ": " + reason;
    return text;
  }
  if (code == vcert1::kMissingFunction)
    return Format("В библиотеке ПКЗИ \"ВАЛИДАТА\" %s отсутствует функция %s"_w1251.data(),
                  vcert1::LibraryFileName().c_str(), vcert1::MissingFunctionName().c_str());
  // Without a loaded library its text function cannot be called.
  if (!vcert1::IsLoaded()) return std::string("Неизвестная ошибка"_w1251);
  char buffer[1024] = {};
  vcert1::Procs().GetErrorText(static_cast<uint32_t>(code), buffer, sizeof buffer);
  // Forces a terminating zero even when the library fills all 1024 bytes, so Trim stays inside the
  // buffer.
  buffer[sizeof buffer - 1] = '\0';
  return Trim(buffer);
}

}  // namespace grx
