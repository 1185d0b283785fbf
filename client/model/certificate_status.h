// What the certificates dialog shows for one certificate record of the connection: the status
// line with its icon, and the dialog's caption. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "binding/grx_entry_points.h"
#include "model/error_report.h"

namespace qx {

struct TCertificateStatus {
  std::string Text;
  TReportIcon Icon = TReportIcon::kError;
  // The record's owner and issuer texts and validity dates apply (else they are emptied and
  // the dates show "N/A").
  bool HasCertificate = false;
  // The record carries the encoded certificate, which can be saved.
  bool CanSave = false;

  friend bool operator==(const TCertificateStatus&, const TCertificateStatus&) = default;
};

// `channel_flags` are those of the connection statistics: without a certificate, encryption
// or signing being on (0x02, 0x04) is an error, else no certificate is expected.
TCertificateStatus CertificateStatus(const TGRXCertRecord& record, int32_t channel_flags);

// "Сертификаты: <server> - <interface>", the server named "QXServer" when the statistics give
// no name.
std::string CertificatesCaption(const TGRXConnectionStats& stats, std::string_view iface_name);

}  // namespace qx
