/*
 * Turns a plain session's open tables into signed bytes and back again. EncodeSnapshot writes a
 * magic tag, the version, the count and each table's fields, then appends the MAC of everything
 * written so far. DecodeSnapshot checks that MAC before it parses anything, and answers nullopt
 * for bad content, a count out of range or trailing bytes. Both functions must keep the same field
 * order and the same key purpose, kSnapshot.
 */
#include "protocol/snapshot_codec.h"

#include "api/byte_reader.h"
#include "api/out_stream.h"

namespace qx {

namespace {

constexpr char kMagic[4] = {'Q', 'X', 'S', 'N'};
constexpr int32_t kVersion = 1;
constexpr int32_t kMaxTables = 100000;

}  // namespace

std::vector<uint8_t> EncodeSnapshot(const ServerKeys& keys, const std::vector<SnapshotTable>& tables) {
  grx::TOutStream out;
  out.WriteBytes(kMagic, sizeof kMagic);
  out.WriteInt(kVersion);
  out.WriteInt(static_cast<int32_t>(tables.size()));
  for (const SnapshotTable& t : tables) {
    out.WriteInt(t.handle);
    out.WriteStr(t.table);
    out.WriteStr(t.params);
    // The 64-bit position travels as two 32-bit integers, low half first; 0x100000002 is written
    // as 2, then 1, and DecodeSnapshot joins them in that order.
    out.WriteInt(static_cast<int32_t>(t.position & 0xFFFFFFFFu));
    out.WriteInt(static_cast<int32_t>(t.position >> 32));
  }
  // The MAC covers the whole result except the MAC itself, which goes last.
  const Digest mac = keys.Mac(KeyPurpose::kSnapshot, {out.Body()});
  out.WriteBytes(mac.data(), mac.size());
  const auto body = out.Body();
  return {body.begin(), body.end()};
}

std::optional<std::vector<SnapshotTable>> DecodeSnapshot(const ServerKeys& keys, std::span<const uint8_t> bytes) {
  // The shortest input worth reading holds the magic, the version and count (two 4-byte integers)
  // and the MAC.
  if (bytes.size() < sizeof kMagic + 8 + sizeof(Digest)) return std::nullopt;
  const auto content = bytes.first(bytes.size() - sizeof(Digest));
  const Digest mac = keys.Mac(KeyPurpose::kSnapshot, {content});
  // No field is read until the MAC matches, so the parser only sees bytes made with this key.
  if (!SameBytes(mac, bytes.last(sizeof(Digest)))) return std::nullopt;
  try {
    grx::ByteReader in(content);
    const auto magic = in.ReadBytes(sizeof kMagic);
    if (!std::equal(magic.begin(), magic.end(), kMagic) || in.ReadInt() != kVersion) return std::nullopt;
    const int32_t count = in.ReadInt();
    // The count is bounded before any table is read.
    if (count < 0 || count > kMaxTables) return std::nullopt;
    std::vector<SnapshotTable> tables;
    for (int32_t i = 0; i < count; ++i) {
      SnapshotTable t;
      t.handle = in.ReadInt();
      t.table = in.ReadStr();
      t.params = in.ReadStr();
      const auto low = static_cast<uint32_t>(in.ReadInt());
      const auto high = static_cast<uint32_t>(in.ReadInt());
      t.position = static_cast<uint64_t>(high) << 32 | low;
      tables.push_back(std::move(t));
    }
    // Bytes left after the last table make the whole snapshot invalid.
    if (in.Left() != 0) return std::nullopt;
    return tables;
  } catch (const grx::EProtocolError&) {
    // Any EProtocolError raised while reading becomes nullopt, like the explicit checks above.
    return std::nullopt;
  }
}

}  // namespace qx
