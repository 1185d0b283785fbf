#include "model/row_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/tests/block_builder.h"
#include "model/vorna_iface.h"

namespace qx {
namespace {

using test::FieldDef;
using test::TableBlock;

// A table description for one test, with a row store over it.
class RowStore {
 public:
  RowStore(std::vector<FieldDef> outputs, int32_t flags = 0, std::string name = "ORDERS",
           const TSecProps* securities = nullptr)
      : iface_(ReadInterface(test::Description({.tables = {{.name = std::move(name), .outputs = std::move(outputs),
                                                            .flags = flags}}}))),
        rows_(iface_->Tables().Items(0), securities) {}

  TApplyResult Apply(const TableBlock& block) {
    const std::string bytes = block.Bytes();
    TBlockReader reader(bytes, "test block");
    TApplyResult result = rows_.ApplyBlock(reader);
    EXPECT_EQ(reader.Remaining(), 0u) << "the block was not read to its end";
    return result;
  }

  // Each row as the concatenation of its field values, in display order.
  std::vector<std::string> Records() const {
    std::vector<std::string> records;
    for (std::size_t row = 0; row < rows_.Count(); ++row) {
      std::string record;
      for (int f = 0; f < iface_->Tables().Items(0).OutputFields().Count(); ++f) record += rows_.Value(row, f);
      records.push_back(record);
    }
    return records;
  }

  TRowList& Rows() { return rows_; }
  const TVornaField& Field(int i) const { return iface_->Tables().Items(0).OutputFields().Items(i); }

 private:
  std::unique_ptr<TVornaIface> iface_;
  TRowList rows_;
};

using Records = std::vector<std::string>;

// ORDERNO(6, key) SECBOARD(4) SECCODE(6, security code) PRICE(8, float) QTY(5, integer)
std::vector<FieldDef> OrderFields() {
  return {{.name = "ORDERNO", .size = 6, .attrs = kAttrKey},
          {.name = "SECBOARD", .size = 4},
          {.name = "SECCODE", .size = 6, .attrs = kAttrSecCode},
          {.name = "PRICE", .size = 8, .type = ftFloat},
          {.name = "QTY", .size = 5, .type = ftInteger}};
}

TEST(RowListTest, KeyedRowsMergeByKeyInByteOrder) {
  RowStore store(OrderFields());
  auto result = store.Apply(TableBlock()
                                .Row("000003TQBRSBER  0000123400010")
                                .Row("000001TQBRGAZP  0000200000005")
                                .Row("000002TQBRLKOH  0000300000001"));
  EXPECT_TRUE(result.rows_read);
  EXPECT_EQ(store.Records(), (Records{"000001TQBRGAZP  0000200000005", "000002TQBRLKOH  0000300000001",
                                      "000003TQBRSBER  0000123400010"}));

  // Fields 0 and 4 only: the row with that key changes its QTY, nothing else.
  store.Apply(TableBlock().Row({0, 4}, "00000200099"));
  // The same key again with all fields: updated in place, count unchanged.
  store.Apply(TableBlock().Row("000003TQBRSBER  0000123500011"));
  EXPECT_EQ(store.Records(), (Records{"000001TQBRGAZP  0000200000005", "000002TQBRLKOH  0000300000099",
                                      "000003TQBRSBER  0000123500011"}));

  // A row without its key field makes a different (empty) key: a new row of blanks.
  store.Apply(TableBlock().Row({4}, "00007"));
  EXPECT_EQ(store.Rows().Count(), 4u);
  EXPECT_EQ(store.Records()[0], "                        00007");
  EXPECT_EQ(store.Rows().Key(0), "");
  EXPECT_EQ(store.Rows().Key(1), "000001");
}

TEST(RowListTest, KeyOrderIsByteWiseAndCaseSensitive) {
  RowStore store({{.name = "CODE", .size = 1, .attrs = kAttrKey}});
  store.Apply(TableBlock().Row("b").Row("\xE0").Row("B").Row("a"));
  EXPECT_EQ(store.Records(), (Records{"B", "a", "b", "\xE0"}));
}

TEST(RowListTest, KeyConcatenatesKeyFieldsInListedOrder) {
  RowStore store({{.name = "A", .size = 2, .attrs = kAttrKey}, {.name = "V", .size = 1}, {.name = "B", .size = 2, .attrs = kAttrKey}});
  store.Apply(TableBlock().Row("x1Py2"));
  // The same two key values listed the other way round form another key, so another row.
  store.Apply(TableBlock().Row({2, 0}, "y2x1"));
  store.Apply(TableBlock().Row({0, 2, 1}, "x1y2Q"));
  EXPECT_EQ(store.Rows().Count(), 2u);
  EXPECT_EQ(store.Rows().Key(0), "x1y2");
  EXPECT_EQ(store.Records()[0], "x1Qy2");
  EXPECT_EQ(store.Rows().Key(1), "y2x1");
}

TEST(RowListTest, KeylessTableAppendsEveryRow) {
  RowStore store({{.name = "TEXT", .size = 3}});
  store.Apply(TableBlock().Row("one").Row("two"));
  store.Apply(TableBlock().Row("one"));
  EXPECT_EQ(store.Records(), (Records{"one", "two", "one"}));
}

TEST(RowListTest, ClearOnUpdateReplacesOnlyWhenRowsCome) {
  RowStore store({{.name = "K", .size = 1, .attrs = kAttrKey}}, kTableUpdatable | kTableClearOnUpdate);
  store.Apply(TableBlock().Row("a").Row("b"));
  const TApplyResult empty = store.Apply(TableBlock());
  EXPECT_FALSE(empty.rows_read);
  EXPECT_EQ(store.Records(), (Records{"a", "b"}));
  store.Apply(TableBlock().ClaimRows(-2));  // a negative count is no rows too
  EXPECT_EQ(store.Rows().Count(), 2u);
  store.Apply(TableBlock().Row("c"));
  EXPECT_EQ(store.Records(), (Records{"c"}));
}

TEST(RowListTest, ZeroLengthRowsAreNotStored) {
  RowStore store(OrderFields());
  store.Apply(TableBlock().Row({0, 4}, "").Row({}, ""));
  EXPECT_EQ(store.Rows().Count(), 0u);
}

TEST(RowListTest, DecimalsColumnAndItsErrors) {
  RowStore store({{.name = "K", .size = 1, .attrs = kAttrKey}, {.name = "DECIMALS", .size = 2}, {.name = "P", .size = 5, .type = ftFloat}});
  struct Case {
    const char* row;
    int decimals;
  };
  const Case cases[] = {{"a 200123", 2}, {"b+400001", 4}, {"c  00001", 0}, {"dx 00001", 0}, {"e-100001", 0}, {"f3 00001", 0}};
  TableBlock block;
  for (const Case& c : cases) block.Row(c.row);
  const TApplyResult result = store.Apply(block);
  // The last invalid value of the block is reported.
  EXPECT_EQ(result.bad_decimals, "3 ");
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(store.Rows().RowDecimals(i), cases[i].decimals) << cases[i].row;

  // An update keeps the row's decimals; a clean block reports nothing.
  const TApplyResult clean = store.Apply(TableBlock().Row("a 512345"));
  EXPECT_EQ(clean.bad_decimals, "");
  EXPECT_EQ(store.Rows().RowDecimals(0), 2);
  EXPECT_EQ(store.Rows().Value(0, 1), " 5");
}

TEST(RowListTest, DecimalsFromTheSecuritiesCache) {
  TSecProps securities;
  securities.Add("TQBRSBER  ", {.Key = "TQBRSBER  ", .Name = "Sber", .Decimals = 2});
  securities.Add("SBER  ", {.Key = "SBER  ", .Name = "Sber alone", .Decimals = 5});

  // The security key is widened over the field before the security code: board + code.
  RowStore orders(OrderFields(), 0, "ORDERS", &securities);
  EXPECT_EQ(orders.Rows().SecKeyOffset(), 6);
  EXPECT_EQ(orders.Rows().SecKeyLength(), 10);
  orders.Apply(TableBlock().Row("000001tqbrsber  0000123400010").Row("000002TQBRGAZP  0000200000005"));
  EXPECT_EQ(orders.Rows().RowDecimals(0), 2);  // codes compare ignoring letter case
  EXPECT_EQ(orders.Rows().RowDecimals(1), 0);  // unknown security

  // A security code that is the first output field is the key alone.
  RowStore quotes({{.name = "SECCODE", .size = 6, .attrs = kAttrKey | kAttrSecCode}, {.name = "BID", .size = 4, .type = ftFloat}},
                  0, "QUOTES", &securities);
  EXPECT_EQ(quotes.Rows().SecKeyOffset(), 0);
  EXPECT_EQ(quotes.Rows().SecKeyLength(), 6);
  quotes.Apply(TableBlock().Row("SBER  1234"));
  EXPECT_EQ(quotes.Rows().RowDecimals(0), 5);
}

TEST(RowListTest, MalformedRowsStopTheBlockAndKeepEarlierRows) {
  struct Case {
    const char* what;
    TableBlock bad;
  };
  const Case cases[] = {
      {"field number not below the field count", TableBlock().Row({0, 5}, "00000900001")},
      {"values shorter than the listed fields", TableBlock().Row({0, 4}, "000009001")},
      {"all fields but a short length", TableBlock().Row("000009TQBR")},
      {"negative length", TableBlock().RawRow({}, -1, "")},
      {"length beyond the block", TableBlock().RawRow({}, 29, "000009")},
      {"field numbers beyond the block", TableBlock().RawBytes(test::TBytes().Byte(3).Int(0).Byte(0).Str())},
      {"row header cut short", TableBlock().RawBytes("\x01\x05")},
      {"more rows claimed than sent", TableBlock().ClaimRows(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RowStore store(OrderFields());
    // One good row first, then the bad one.
    const std::string bytes = TableBlock().Row("000001TQBRGAZP  0000200000005").Bytes();
    std::string bad = c.bad.Bytes().substr(8);  // the bad rows without their block header
    std::string block = bytes.substr(0, 4) + std::string("\x02\x00\x00\x00", 4) + bytes.substr(8) + bad;
    TBlockReader reader(block, "test block");
    EXPECT_THROW(store.Rows().ApplyBlock(reader), EBlockFormat);
    EXPECT_EQ(store.Records(), (Records{"000001TQBRGAZP  0000200000005"}));
  }
}

TEST(RowListTest, CompareRowsByType) {
  RowStore store({{.name = "K", .size = 1, .attrs = kAttrKey},
                  {.name = "INT", .size = 4, .type = ftInteger},
                  {.name = "FIX", .size = 5, .type = ftFixed},
                  {.name = "FLT", .size = 4, .type = ftFloat},
                  {.name = "TXT", .size = 2},
                  {.name = "DECIMALS", .size = 1}});
  // Fields: K, INT, FIX (2 implied decimals), FLT (the row's DECIMALS), TXT, DECIMALS.
  store.Apply(TableBlock()
                  .Row(std::string("a") + "  -5" + "00900" + "0012" + "b " + "1")   // -5, 9.00, 1.2
                  .Row(std::string("b") + "0012" + "01000" + "0005" + "a " + "3")   // 12, 10.00, 0.005
                  .Row(std::string("c") + "12  " + "00000" + "0120" + "B " + "2")   // 0 (trailing blanks), 0, 1.20
                  .Row(std::string("d") + "  -5" + "10000" + "0120" + "b " + "0"));  // -5, 100.00, 120
  const TRegionalSettings settings;
  const auto order = [&](int field, bool descending) {
    std::vector<std::size_t> rows = {0, 1, 2, 3};
    std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
      return store.Rows().CompareRows(a, b, store.Field(field), descending, settings) < 0;
    });
    return rows;
  };
  using Order = std::vector<std::size_t>;
  EXPECT_EQ(order(1, false), (Order{0, 3, 2, 1}));  // ties (-5, -5) keep the lower row first
  EXPECT_EQ(order(1, true), (Order{1, 2, 3, 0}));   // descending reverses the tie-break too
  EXPECT_EQ(order(2, false), (Order{2, 0, 1, 3}));  // numeric, not text order
  EXPECT_EQ(order(3, false), (Order{1, 0, 2, 3}));  // each row with its own decimals
  EXPECT_EQ(order(4, false), (Order{2, 1, 0, 3}));  // byte-wise: "B " < "a " < "b "
  EXPECT_EQ(store.Rows().CompareRows(2, 2, store.Field(1), false, settings), 0);
}

TEST(RowListTest, IntegersWithTrailingBlanksKeepStoredOrder) {
  RowStore store({{.name = "K", .size = 1, .attrs = kAttrKey}, {.name = "N", .size = 4, .type = ftInteger}});
  store.Apply(TableBlock().Row("a9   ").Row("b1   ").Row("c5   "));
  const TRegionalSettings settings;
  EXPECT_LT(store.Rows().CompareRows(0, 1, store.Field(1), false, settings), 0);
  EXPECT_LT(store.Rows().CompareRows(1, 2, store.Field(1), false, settings), 0);
  EXPECT_GT(store.Rows().CompareRows(0, 1, store.Field(1), true, settings), 0);
}

}  // namespace
}  // namespace qx
