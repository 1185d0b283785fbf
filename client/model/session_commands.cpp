/*
 * Holds the texts of the file-download and library-version commands, each passed through the
 * _w1251 literal suffix, and splits a typed data-set-and-file name at its last delimiter.
 */
#include "model/session_commands.h"

#include "platform/win1251.h"

namespace qx {

const std::string_view kDownloadCaption = "Загрузка файла из ТС"_w1251;
const std::string_view kDownloadPrompt = "Введите имя набора данных и файла:"_w1251;
const std::string_view kWrongDataSetName = "Вы неверно задали имя набора данных\\файла"_w1251;

std::optional<TDataSetFile> SplitDataSetFile(std::string_view text) {
  // Any one of the seven characters counts, so "A/B.C" splits at the dot into "A/B" and "C"; a
  // trailing delimiter leaves an empty file name.
  const std::size_t at = text.find_last_of("\\/:?@,.");
  if (at == std::string_view::npos) return std::nullopt;
  return TDataSetFile{std::string(text.substr(0, at)), std::string(text.substr(at + 1))};
}

std::string LibraryVersionText(std::string_view version) {
  return std::string("Версия используемой библиотеки GRXLINK.DLL:\r\n\r\n"_w1251) + std::string(version);
}

}  // namespace qx
