/*
 * Turns internal failures into codes and error texts. Fail and FailOpenSsl throw Failure, and
 * Guard in the header catches it and calls RememberFailure, which keeps the code and detail per
 * thread. ErrorText later joins the fixed text with that detail when the codes match. Texts are
 * written in UTF-8 and converted to Windows-1251 when handed out, so a detail is seen only by
 * VCERT_GetErrorText on the thread that failed.
 */
#include "failure.h"

#include <openssl/err.h>

#include <cstdio>
#include <string_view>

#include "text_cp1251.h"
#include "zpki1.h"

namespace zpki {

namespace {

// Code 0 with an empty detail means nothing is remembered yet. ErrorText never appends a detail
// for code 0.
struct LastFailure {
  uint32_t code = 0;
  std::string detail;
};

// Each thread has its own copy, so concurrent calls do not overwrite each other's detail.
thread_local LastFailure last_failure;

// Fixed texts, written in UTF-8 and handed out in Windows-1251.
std::string_view FixedText(uint32_t code) {
  // An unknown code yields an empty view, which makes ErrorText fall back to the numeric text.
  switch (code) {
    case VCERT_OK: return "Операция выполнена успешно";
    case VCERT_E_NOT_SUPPORTED: return "Функция или режим не поддерживается библиотекой";
    case VCERT_E_INVALID_ARG: return "Неверный параметр функции";
    case VCERT_E_NO_MEMORY: return "Недостаточно памяти";
    case VCERT_E_WRONG_SIDE: return "Функция относится к другой стороне защищенного соединения";
    case VCERT_E_BAD_HANDLE: return "Неверный описатель контекста или соединения";
    case VCERT_E_BUFFER_TOO_SMALL: return "Выходной блок памяти слишком мал";
    case VCERT_E_BAD_POINTER: return "Блок памяти выделен не библиотекой";
    case VCERT_E_STORE_OPEN: return "Не удается прочитать хранилище ключей или сертификатов";
    case VCERT_E_STORE_FORMAT: return "Хранилище ключей или сертификатов повреждено";
    case VCERT_E_KEY_NOT_PRIVATE: return "Файл секретного ключа доступен не только владельцу";
    case VCERT_E_NO_OWN_CERT: return "Нет действующего собственного сертификата с секретным ключом";
    case VCERT_E_BAD_STORE_PATH: return "Неверный путь к хранилищу";
    case VCERT_E_BAD_CERT: return "Сертификат не удается разобрать";
    case VCERT_E_CERT_UNTRUSTED: return "Сертификат выдан неизвестным издателем";
    case VCERT_E_CERT_REVOKED: return "Сертификат отозван";
    case VCERT_E_CERT_TIME: return "Сертификат просрочен или еще не действует";
    case VCERT_E_KEY_USAGE: return "Сертификат не предназначен для этой операции";
    case VCERT_E_CRL_INVALID: return "Неверная подпись списка отозванных сертификатов";
    case VCERT_E_BAD_MESSAGE: return "Неверный формат сообщения";
    case VCERT_E_BAD_SIGNATURE: return "Подпись неверна";
    case VCERT_E_NOT_RECIPIENT: return "Данные зашифрованы не для ваших ключей";
    case VCERT_E_DECRYPT: return "Зашифрованные данные искажены";
    case VCERT_E_SENDER_UNKNOWN: return "Отправитель зашифрованных данных не опознан";
    case VCERT_E_NO_RECIPIENTS: return "Не заданы получатели зашифрованных данных";
    case VCERT_E_HANDSHAKE_STATE: return "Нарушен порядок шагов установления защищенного соединения";
    case VCERT_E_HANDSHAKE_FORMAT: return "Неверный формат данных шага защищенного соединения";
    case VCERT_E_PEER_AUTH: return "Другая сторона не прошла проверку подлинности";
    case VCERT_E_PEER_CERT: return "Сертификат другой стороны отвергнут";
    case VCERT_E_NOT_ESTABLISHED: return "Защищенное соединение не установлено";
    case VCERT_E_CERT_NOT_FOUND: return "Сертификат не найден";
    case VCERT_E_MESSAGE_AUTH: return "Сообщение искажено или адресовано другому соединению";
    case VCERT_E_REPLAY: return "Сообщение повторено или пришло не по порядку";
    case VCERT_E_SEQUENCE_EXHAUSTED: return "Исчерпан счетчик сообщений соединения";
    case VCERT_E_PROFILE_NOT_FOUND: return "Профиль ключей не найден";
    case VCERT_E_INTERNAL: return "Внутренняя ошибка криптографической библиотеки";
    default: return {};
  }
}

}  // namespace

void Fail(uint32_t code, std::string detail) { throw Failure(code, std::move(detail)); }

// Drains the whole queue, oldest entry first, and joins the entries with "; ". ERR_error_string_n
// truncates each entry to fit the 256-byte buffer. For example, two queued errors give "first;
// second".
std::string TakeOpenSslErrors() {
  std::string out;
  unsigned long error;
  while ((error = ERR_get_error()) != 0) {
    char text[256];
    ERR_error_string_n(error, text, sizeof text);
    if (!out.empty()) out += "; ";
    out += text;
  }
  return out;
}

// With an empty queue the detail stands alone. Otherwise a detail such as "random" becomes
// "random: " followed by the reasons.
void FailOpenSsl(uint32_t code, const std::string& detail) {
  const std::string reasons = TakeOpenSslErrors();
  Fail(code, reasons.empty() ? detail : detail + ": " + reasons);
}

// Each call overwrites the previous failure of this thread, so only the latest one can be read
// back.
void RememberFailure(uint32_t code, const std::string& detail) {
  last_failure.code = code;
  last_failure.detail = detail;
}

std::string ErrorText(uint32_t code) {
  const std::string_view fixed = FixedText(code);
  std::string text;
  if (fixed.empty()) {
    char unknown[64];
    // The code is printed as eight uppercase hex digits, and the result goes through the same
    // conversion as the fixed texts.
    std::snprintf(unknown, sizeof unknown, "Неизвестный код ошибки 0x%08X", code);
    text = Utf8ToCp1251(unknown);
  } else {
    text = Utf8ToCp1251(fixed);
  }
  // The detail is appended only when this thread's last failure had the same nonzero code and a
  // non-empty detail.
  if (code != 0 && last_failure.code == code && !last_failure.detail.empty())
    text += " (" + Utf8ToCp1251(last_failure.detail) + ")";
  return text;
}

}  // namespace zpki
