// Open, refresh and close tables, and the snapshots of plain sessions: the Dispatcher's table
// requests.
#include "api/byte_reader.h"
#include "api/out_stream.h"
#include "platform/format.h"
#include "platform/win1251.h"
#include "protocol/dispatcher.h"
#include "protocol/snapshot_codec.h"
#include "protocol/table_cookie.h"

namespace qx {

namespace {

using grx::Format;

// Every error reply of these requests goes through here with the error code.
Reply Error(std::string_view text) { return TextReply(reply_code::kError, text); }

Reply BodyReply(uint32_t code, const grx::TOutStream& out) {
  const auto body = out.Body();
  // The stream's bytes are copied into a reply that is sent unsealed by this code.
  return Reply{code, {body.begin(), body.end()}, ReplyAction::kSend, nullptr};
}

// The part of the parameters that the table's input fields describe.
std::string InputPart(const TableDef& t, std::string_view params) {
  // substr clamps, so parameters shorter than input_size are kept whole; with input_size 10,
  // "ABCDEFGHIJKLMN" gives "ABCDEFGHIJ".
  return std::string(params.substr(0, static_cast<std::size_t>(t.input_size)));
}

// Patches the result block's byte count at `at` (its start) once the block is complete.
void PatchCount(grx::TOutStream& out, std::size_t at) {
  const std::size_t end = out.Position();
  out.SetPosition(at);
  // The count excludes its own 4-byte slot; with at 0 and end 104 the block is 100 bytes. The
  // position is restored so writing can go on after it.
  out.WriteInt(static_cast<int32_t>(end - at - 4));
  out.SetPosition(end);
}

// A single reply for every cookie that cannot be used, whatever the reason.
const Reply kBadCookie = TextReply(reply_code::kError, "Недействительный идентификатор таблицы: таблицу нужно открыть заново"_w1251);

}  // namespace

// The body holds the table name, the parameters and a flag that asks for all current rows.
Reply Dispatcher::OpenTable(ServerSession& s, const Request& r) {
  grx::ByteReader in(r.body);
  const std::string name = in.ReadStr();
  const std::string params = in.ReadStr();
  const bool complete = in.ReadByte() != 0;
  const Market::Table* table = market_.FindTable(name);
  if (!table) return Error(Format("Таблица %s не найдена"_w1251.data(), name.c_str()));
  const std::string input = InputPart(*table->def, params);
  const RowFilter filter(*table->def, input, s.Who().user_id);
  const bool access_point = s.Kind() == ListenerKind::kAccessPoint;
  // An access-point handle is the table's market index, so a cookie can name the table in any
  // session; plain sessions number their handles per session.
  const int32_t handle = access_point ? table->index : s.next_handle++;

  grx::TOutStream out;
  // A placeholder for the byte count, patched once the block is written.
  out.WriteInt(0);
  BlockWriter block(out, handle);
  // A complete open writes every filtered row and returns the feed position after them; otherwise
  // only the current position is taken, so later refreshes send changes from now on.
  const uint64_t position = complete ? table->feed->WriteAll(filter, block) : table->feed->Position();
  block.Finish(false);
  PatchCount(out, 0);
  // The access-point state lives only in the cookie written after the counted block; a plain
  // session keeps it in its own table map.
  if (access_point) {
    out.WriteByte(kCookieTag);
    out.WriteShortStr(MakeCookie(keys_, CookieState{static_cast<uint16_t>(table->index), position, input}, s.Who().user_id));
  } else {
    s.tables[handle] = ServerSession::OpenTable{table, input, filter, position};
  }
  return BodyReply(reply_code::kOk, out);
}

// The body is a list of (handle, ref) entries ended by handle -1; access-point entries also carry
// a tagged cookie.
Reply Dispatcher::Refresh(ServerSession& s, const Request& r) {
  struct Entry {
    int32_t handle = 0;
    int32_t ref = 0;
    const Market::Table* table = nullptr;
    RowFilter filter;
    uint64_t position = 0;
    std::string params;
  };
  const bool access_point = s.Kind() == ListenerKind::kAccessPoint;
  std::vector<Entry> entries;
  grx::ByteReader in(r.body);
  // Every entry is checked before any position moves, so a refused refresh changes nothing.
  for (;;) {
    Entry e;
    e.handle = in.ReadInt();
    if (e.handle == -1) break;
    e.ref = in.ReadInt();
    if (access_point) {
      const uint8_t tag = in.ReadByte();
      const auto state = tag == kCookieTag ? ReadCookie(keys_, in.ReadShortStr(), s.Who().user_id) : std::nullopt;
      if (!state) return kBadCookie;
      e.table = market_.TableAt(state->table_index);
      if (!e.table) return kBadCookie;
      e.position = state->position;
      e.params = state->params;
      // The filter is rebuilt from the cookie's parameters with the current user's id.
      e.filter = RowFilter(*e.table->def, e.params, s.Who().user_id);
    } else {
      const auto open = s.tables.find(e.handle);
      // An unknown handle refuses the whole refresh.
      if (open == s.tables.end()) return Error(Format("Таблица № %d не открыта"_w1251.data(), e.handle));
      e.table = open->second.table;
    }
    entries.push_back(std::move(e));
  }

  grx::TOutStream out;
  out.WriteInt(0);
  // Byte count at offset 0 and block count at offset 4, both patched after the loop.
  out.WriteInt(0);
  int32_t blocks = 0;
  std::vector<std::pair<int32_t, std::string>> cookies;
  for (Entry& e : entries) {
    // at() finds every plain handle here because the first pass checked each one.
    ServerSession::OpenTable* open = access_point ? nullptr : &s.tables.at(e.handle);
    const uint64_t since = open ? open->position : e.position;
    const RowFilter& filter = open ? open->filter : e.filter;
    BlockWriter block(out, e.ref);
    const uint64_t position = e.table->feed->WriteChanges(since, filter, block);
    // Only blocks that Finish reports as written are counted.
    if (block.Finish(true)) ++blocks;
    if (open)
      open->position = position;
    else if (position != since)
      cookies.emplace_back(e.handle, MakeCookie(keys_, CookieState{static_cast<uint16_t>(e.table->index), position, e.params},
                                                s.Who().user_id));
  }
  const std::size_t end = out.Position();
  // The block count is patched before PatchCount fixes the total, which then spans both counts and
  // all blocks.
  out.SetPosition(4);
  out.WriteInt(blocks);
  out.SetPosition(end);
  PatchCount(out, 0);
  // Clients read cookie updates only when some table has news.
  if (access_point && blocks > 0) {
    // The cookie list follows the counted part, and each new cookie is paired with the handle the
    // client sent.
    out.WriteInt(static_cast<int32_t>(cookies.size()));
    for (const auto& [index, cookie] : cookies) {
      out.WriteInt(index);
      out.WriteShortStr(cookie);
    }
  }
  return BodyReply(reply_code::kData, out);
}

Reply Dispatcher::CloseTable(ServerSession& s, const Request& r) {
  grx::ByteReader in(r.body);
  const int32_t handle = in.ReadInt();
  // Access-point sessions keep nothing on the server, so closing one always succeeds; erase runs
  // only for plain sessions.
  if (s.Kind() == ListenerKind::kPlain && s.tables.erase(handle) == 0)
    return Error(Format("Таблица № %d не открыта"_w1251.data(), handle));
  return TextReply(reply_code::kOk, "");
}

Reply Dispatcher::GetSnapshot(ServerSession& s) {
  // An access-point session holds its state in cookies, so it has no snapshot.
  if (s.Kind() == ListenerKind::kAccessPoint)
    return Error("Снимок таблиц сеанса точки доступа хранит клиент"_w1251);
  std::vector<SnapshotTable> tables;
  // Each open table is saved with its handle, name, parameters and position.
  for (const auto& [handle, t] : s.tables) tables.push_back(SnapshotTable{handle, t.table->def->name, t.params, t.position});
  const std::vector<uint8_t> bytes = EncodeSnapshot(keys_, tables);
  grx::TOutStream out;
  // The snapshot bytes follow their length.
  out.WriteInt(static_cast<int32_t>(bytes.size()));
  out.WriteBytes(bytes.data(), bytes.size());
  return BodyReply(reply_code::kOk, out);
}

Reply Dispatcher::SetSnapshot(ServerSession& s, const Request& r) {
  if (s.Kind() == ListenerKind::kAccessPoint)
    return Error("Снимок таблиц сеанса точки доступа хранит клиент"_w1251);
  const auto tables = DecodeSnapshot(keys_, r.body);
  // A snapshot that is malformed, altered or of another server run is refused as a whole.
  if (!tables) return Error("Снимок повреждён или сделан при другом запуске сервера"_w1251);
  std::map<int32_t, ServerSession::OpenTable> restored;
  int32_t next = 1;
  for (const SnapshotTable& t : *tables) {
    const Market::Table* table = market_.FindTable(t.table);
    // An unknown table aborts before the session's tables are touched, so a failed restore changes
    // nothing.
    if (!table) return Error(Format("Таблица %s из снимка не найдена"_w1251.data(), t.table.c_str()));
    // Filters are rebuilt for the restoring session's user.
    restored[t.handle] = ServerSession::OpenTable{table, t.params, RowFilter(*table->def, t.params, s.Who().user_id), t.position};
    // The next free handle is one past the highest restored handle; handles 3 and 7 give 8.
    next = std::max(next, t.handle + 1);
  }
  // The restored set replaces every table the session had open.
  s.tables = std::move(restored);
  // next_handle never goes down, so a later OpenTable cannot reuse a handle it handed out before.
  s.next_handle = std::max(s.next_handle, next);
  return TextReply(reply_code::kOk, Format("Восстановлено таблиц: %zu"_w1251.data(), tables->size()));
}

}  // namespace qx
