/*
 * Builds the certificates dialog's status and caption. CertType 0 means there is no certificate,
 * and the channel flags then decide between a warning and an error. Otherwise the revoked and
 * expired states are joined into one line under the type name, with the information icon only when
 * neither is set.
 */
#include "model/certificate_status.h"

#include <cstring>

#include "platform/win1251.h"

namespace qx {

namespace {

std::string_view CertTypeName(int32_t type) {
  switch (type) {
    case 1: return "Валидата"_w1251;
    case 2: return "OpenSSL";
    default: return "";
  }
}

}  // namespace

TCertificateStatus CertificateStatus(const TGRXCertRecord& record, int32_t channel_flags) {
  TCertificateStatus status;
  // Whether the encoded certificate can be saved depends only on its length, even without a
  // certificate type.
  status.CanSave = record.EncodedLength > 0;
  if (record.CertType == 0) {
    if ((channel_flags & (kChannelEncrypted | kChannelSigned)) == 0) {
      status.Text = "Шифрование и ЭЦП не используется, сертификат неизвестен"_w1251;
      status.Icon = TReportIcon::kWarning;
    } else {
      status.Text = "ОШИБКА: Шифрование или ЭЦП включены, но сертификат получить не удается!"_w1251;
      status.Icon = TReportIcon::kError;
    }
    return status;
  }
  status.HasCertificate = true;
  std::string state;
  if (record.Revoked != 0) state = "Сертификат отозван"_w1251;
  // With both states set, the text reads "Сертификат отозван, Сертификат или личный ключ
  // просрочен".
  if (record.Expired != 0) {
    if (!state.empty()) state += ", ";
    state += "Сертификат или личный ключ просрочен"_w1251;
  }
  const bool valid = state.empty();
  if (valid) state = "Сертификат и личный ключ действительны"_w1251;
  // An unknown type number gives an empty type name.
  status.Text = std::string("Тип сертификата: "_w1251) + std::string(CertTypeName(record.CertType)) + "\r\n" + state;
  status.Icon = valid ? TReportIcon::kInformation : TReportIcon::kError;
  return status;
}

std::string CertificatesCaption(const TGRXConnectionStats& stats, std::string_view iface_name) {
  // strnlen stops at the end of the fixed-size array, so a name filling it without a NUL is still
  // read within bounds. An empty or all-blank name falls back to "QXServer".
  std::string server(stats.ServerName, strnlen(stats.ServerName, sizeof stats.ServerName));
  if (server.find_first_not_of(' ') == std::string::npos) server = "QXServer";
  return std::string("Сертификаты: "_w1251) + server + " - " + std::string(iface_name);
}

}  // namespace qx
