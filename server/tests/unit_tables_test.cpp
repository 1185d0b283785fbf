// The change journal behind refreshes: what a session at a given position is sent.
#include <gtest/gtest.h>

#include "market/book_table.h"
#include "market/journal_table.h"
#include "market/market.h"
#include "market/market_loader.h"
#include "market/row_values.h"
#include "support/table_reader.h"

namespace qx {
namespace {

using testing::ParseBlock;
using testing::TableBlock;

// The rows a feed writes for one call, read back as a client reads them.
template <class Call>
TableBlock Rows(Call call) {
  grx::TOutStream out;
  BlockWriter block(out, 7);
  // The call writes its rows into the block, which is finished before its body is read back and
  // parsed.
  call(block);
  block.Finish(false);
  grx::ByteReader in(out.Body());
  return ParseBlock(in);
}

class Tables : public ::testing::Test {
 protected:
  // Each test gets its own definition loaded from the embedded demo market, so changes made to it
  // stay within that test.
  Tables() : definition_(LoadMarket(EmbeddedDemoMarket())) {}
  // The name must be a table in the demo market, because the result of FindTable is dereferenced
  // unchecked.
  const TableDef& Def(const char* name) { return *definition_.FindTable(name); }

  MarketDefinition definition_;
};

TEST_F(Tables, RefreshSendsNewRowsWholeAndChangedRowsAsKeysAndChangedFields) {
  const TableDef& def = Def("SECURITIES");
  JournalTable table(def);
  const RowFilter all;
  // Taken before any write, so the first WriteChanges from here has nothing to send.
  const uint64_t start = table.Position();
  EXPECT_TRUE(Rows([&](BlockWriter& b) { table.WriteChanges(start, all, b); }).rows.empty());

  const int bid = def.FieldIndex("BID");
  const int last = def.FieldIndex("LAST");
  // REESR's BID changes, which makes it a changed row; NEWSEC on the next line is new and goes
  // whole.
  table.Write(RowValues(def).Text(0, "PEQB").Text(1, "REESR").Number(bid, 4521));
  table.Write(RowValues(def).Text(0, "PEQB").Text(1, "NEWSEC").Text(def.FieldIndex("SHORTNAME"), "New"));
  const TableBlock changes = Rows([&](BlockWriter& b) { table.WriteChanges(start, all, b); });
  ASSERT_EQ(changes.rows.size(), 2u);
  // A changed row lists key fields 0 and 1, then the changed field. Its values are those fields'
  // text run together: "PEQB" plus "REESR" padded to 16 characters in all, then the formatted BID.
  EXPECT_EQ(changes.rows[0].fields, (std::vector<uint8_t>{0, 1, static_cast<uint8_t>(bid)}));
  EXPECT_EQ(changes.rows[0].values, "PEQBREESR       " + FormatNumber(4521, 10));
  EXPECT_TRUE(changes.rows[1].fields.empty());  // new: the whole row
  // An empty field list means the full record of record_size bytes.
  EXPECT_EQ(changes.rows[1].values.size(), static_cast<std::size_t>(def.record_size));

  // A client that has seen the first change gets only what came after it, per field.
  const uint64_t middle = table.Position();
  // BID is written again at 4521, so only LAST differs from what the table already holds.
  table.Write(RowValues(def).Text(0, "PEQB").Text(1, "REESR").Number(bid, 4521).Number(last, 4530));
  const TableBlock later = Rows([&](BlockWriter& b) { table.WriteChanges(middle, all, b); });
  ASSERT_EQ(later.rows.size(), 1u);
  EXPECT_EQ(later.rows[0].fields, (std::vector<uint8_t>{0, 1, static_cast<uint8_t>(last)}));
  // From the start, both changed fields of REESR come together in one row.
  const TableBlock both = Rows([&](BlockWriter& b) { table.WriteChanges(start, all, b); });
  // REESR is expected second here, after NEWSEC. Its BID and LAST changes, made at different
  // positions, merge into one row.
  EXPECT_EQ(both.rows[1].fields, (std::vector<uint8_t>{0, 1, static_cast<uint8_t>(bid), static_cast<uint8_t>(last)}));

  // Writing what is there already changes nothing.
  const uint64_t now = table.Position();
  table.Write(RowValues(def).Text(0, "PEQB").Text(1, "REESR").Number(last, 4530));
  // A write that matches the stored values leaves the position where it was.
  EXPECT_EQ(table.Position(), now);
}

TEST_F(Tables, ClearOnUpdateTablesSendEverythingWhenAnythingChanged) {
  // Copied rather than referenced, so the flags can be changed without touching the fixture's
  // definition.
  TableDef def = Def("FIRMS");
  def.flags = kTableUpdatable | kTableClearOnUpdate;
  JournalTable table(def);
  const uint64_t start = table.Position();
  EXPECT_TRUE(Rows([&](BlockWriter& b) { table.WriteChanges(start, {}, b); }).rows.empty());
  table.Write(RowValues(def).Text(0, "MC0001").Text(1, "Renamed"));
  // One changed firm makes every row of the table go out, not just MC0001.
  EXPECT_EQ(Rows([&](BlockWriter& b) { table.WriteChanges(start, {}, b); }).rows.size(), def.rows.size());
}

TEST_F(Tables, BooksGoAsWholeGroupsAndAnEmptyBookAsItsKey) {
  const TableDef& def = Def("ORDERBOOK");
  BookTable book(def);
  const std::string a = "PEQBREESR       ";
  const std::string b = "PEQBVOLGA       ";
  // A book record is the 16-character key, a side letter, the price and a fixed 5.
  const auto record = [&](const std::string& key, char side, int64_t price) {
    return key + side + FormatNumber(price, 10) + FormatNumber(5, 10);
  };
  book.ReplaceGroup(a, {record(a, 'S', 102), record(a, 'B', 100)});
  book.ReplaceGroup(b, {record(b, 'B', 50)});
  const uint64_t seen = book.Position();
  // REESR's group loses its sell level; VOLGA's group is rewritten as it was.
  book.ReplaceGroup(a, {record(a, 'B', 100)});
  book.ReplaceGroup(b, {record(b, 'B', 50)});  // unchanged: not sent again
  TableBlock rows = Rows([&](BlockWriter& w) { book.WriteChanges(seen, {}, w); });
  ASSERT_EQ(rows.rows.size(), 1u);
  // The whole remaining group of REESR is sent, here its single buy record.
  EXPECT_EQ(rows.rows[0].values, record(a, 'B', 100));

  const uint64_t before_empty = book.Position();
  book.ReplaceGroup(a, {});
  rows = Rows([&](BlockWriter& w) { book.WriteChanges(before_empty, {}, w); });
  ASSERT_EQ(rows.rows.size(), 1u);
  // An emptied book goes as its key fields alone, with no record values after them.
  EXPECT_EQ(rows.rows[0].fields, (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(rows.rows[0].values, a);

  // A session that opened the book for VOLGA only never hears of REESR.
  const RowFilter volga(def, "PEQBVOLGA       ", "");
  // VOLGA has not changed since seen, and REESR's changes do not pass the filter.
  EXPECT_TRUE(Rows([&](BlockWriter& w) { book.WriteChanges(seen, volga, w); }).rows.empty());
  EXPECT_EQ(Rows([&](BlockWriter& w) { book.WriteAll(volga, w); }).rows.size(), 1u);
}

TEST_F(Tables, MessagesReachEveryoneOrTheirAddresseeAndSender) {
  Market market(LoadMarket(EmbeddedDemoMarket()));
  // An empty addressee makes the message go to everyone.
  market.PostMessage(Trader{"TRADER1", "MC0001"}, "", "to all");
  market.PostMessage(Trader{"TRADER1", "MC0001"}, "TRADER2", "to two");
  const Market::Table& messages = *market.FindTable("BCMESSAGES");
  const auto seen_by = [&](const char* user) {
    return Rows([&](BlockWriter& w) { messages.feed->WriteAll(RowFilter(*messages.def, "", user), w); }).rows.size();
  };
  EXPECT_EQ(seen_by("TRADER1"), 2u);
  EXPECT_EQ(seen_by("TRADER2"), 2u);
  // MMAKER is neither sender nor addressee of the second message, so it sees only the broadcast.
  EXPECT_EQ(seen_by("MMAKER"), 1u);
  EXPECT_EQ(seen_by(""), 1u);  // sessions without identity see broadcasts only
}

}  // namespace
}  // namespace qx
