// The library's entry points as the desktop client sees them: the twelve it binds when the
// program is loaded, the signatures of the optional ones it looks up by name, and the records
// that the optional calls of a richer library edition fill.
//
// Plain declarations; nothing here holds state.
#pragma once

#include <cstdint>

#include "grxlink.h"

namespace qx {

// The entry points without which the client cannot work. The program binds them when it is
// loaded (it links the library), so all twelve are always present.
struct TRequiredEntryPoints {
  decltype(&::GRXConnect) GRXConnect = nullptr;
  decltype(&::GRXDisconnect) GRXDisconnect = nullptr;
  decltype(&::GRXStructure) GRXStructure = nullptr;
  decltype(&::GRXOpenTable) GRXOpenTable = nullptr;
  decltype(&::GRXCloseTable) GRXCloseTable = nullptr;
  decltype(&::GRXAddTable) GRXAddTable = nullptr;
  decltype(&::GRXRefresh) GRXRefresh = nullptr;
  decltype(&::GRXExecTrans) GRXExecTrans = nullptr;
  decltype(&::GRXErrorMsg) GRXErrorMsg = nullptr;
  decltype(&::GRXFreeBuffer) GRXFreeBuffer = nullptr;
  decltype(&::GRXGetSnapshot) GRXGetSnapshot = nullptr;
  decltype(&::GRXSetSnapshot) GRXSetSnapshot = nullptr;
};

// Connection statistics of a richer library edition: 116 bytes, 32-bit little-endian fields.
// The caller zero-fills the record and sets StructSize before the call.
struct TGRXConnectionStats {
  int32_t StructSize = 116;
  int32_t ChannelFlags = 0;  // low byte: 0x01 compressed, 0x02 encrypted, 0x04 signed
  int32_t SentPackets = 0;
  int32_t ReceivedPackets = 0;
  int32_t Sent1 = 0;
  int32_t Received1 = 0;
  int32_t ServerAddress = 0;  // IPv4, first octet in the lowest byte; 0 when unknown
  int32_t Breaks = 0;
  int32_t Sent2 = 0;
  int32_t Received2 = 0;
  char ServerName[64] = {};  // up to the first zero byte, or all 64 characters
  uint8_t Reserved[12] = {};
};
static_assert(sizeof(TGRXConnectionStats) == 116, "the statistics record is 116 bytes");

inline constexpr int32_t kChannelCompressed = 0x01;
inline constexpr int32_t kChannelEncrypted = 0x02;
inline constexpr int32_t kChannelSigned = 0x04;

// A date and time as the certificate records carry them: eight 16-bit fields.
struct TGRXSystemTime {
  uint16_t Year = 0;
  uint16_t Month = 0;
  uint16_t DayOfWeek = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint16_t Milliseconds = 0;
};

// One certificate of the connection, as a richer library edition describes it. The texts and
// the encoded certificate are owned by the library. The fields follow the record's order; the
// pointers have the platform's width, so the record is wider than 116 bytes on a 64-bit system.
struct TGRXCertRecord {
  const char* OwnerSubject = nullptr;
  const char* OwnerOrganisation = nullptr;
  const char* OwnerSurname = nullptr;
  const char* OwnerDescription = nullptr;
  const char* IssuerSubject = nullptr;
  const char* IssuerOrganisation = nullptr;
  const char* IssuerSurname = nullptr;
  const char* IssuerDescription = nullptr;
  TGRXSystemTime CertValidFrom;
  TGRXSystemTime CertValidTo;
  TGRXSystemTime KeyValidFrom;
  TGRXSystemTime KeyValidTo;
  int32_t CertType = 0;  // 0 none, 1 Validata, 2 OpenSSL
  int32_t Expired = 0;   // certificate or private key expired
  int32_t Revoked = 0;
  int32_t EncodedLength = 0;
  const uint8_t* Encoded = nullptr;  // DER
};

// Signatures of the optional entry points. The two of this system's edition are those of
// grxlink.h; the others belong to a richer edition that the client is prepared for.
using TGRXExecTransIPFn = decltype(&::GRXExecTransIP);
using TGRXGetExtDataFn = decltype(&::GRXGetExtData);
using TGRXConnectionStatsFn = int32_t (*)(int32_t handle, TGRXConnectionStats* stats);
using TGRXConnectionStatusFn = int32_t (*)(int32_t handle);
using TGRXGetVersionFn = const char* (*)();
using TGRXConnectionCertsFn = int32_t (*)(int32_t handle, TGRXCertRecord* client, TGRXCertRecord* server);
using TGRXGetServInfoFn = int32_t (*)(int32_t handle, const void** block, int32_t* length);
using TGRXSoftConnectFn = int32_t (*)(const char* params, char* message);
using TGRXLogonFn = int32_t (*)(int32_t handle, int32_t sync_time);

}  // namespace qx
