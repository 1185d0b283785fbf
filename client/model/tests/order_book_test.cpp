#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/row_list.h"
#include "model/tests/block_builder.h"
#include "model/vorna_iface.h"

namespace qx {
namespace {

using test::TableBlock;
using Records = std::vector<std::string>;

// SECBOARD(4) + SECCODE(12) make the 16-byte group key; PRICE completes the row key.
class OrderBookTest : public ::testing::Test {
 protected:
  explicit OrderBookTest(std::vector<test::FieldDef> fields = {{.name = "SECBOARD", .size = 4, .attrs = kAttrKey},
                                                                {.name = "SECCODE", .size = 12, .attrs = kAttrKey | kAttrSecCode},
                                                                {.name = "PRICE", .size = 3, .type = ftFloat, .attrs = kAttrKey},
                                                                {.name = "QTY", .size = 2, .type = ftInteger}},
                         std::string name = "ORDERBOOK", int32_t flags = kTableUpdatable | kTableClearOnUpdate)
      : iface_(ReadInterface(test::Description({.tables = {{.name = std::move(name), .outputs = std::move(fields), .flags = flags}}}))),
        rows_(iface_->Tables().Items(0), nullptr) {}

  void Apply(const TableBlock& block) {
    const std::string bytes = block.Bytes();
    TBlockReader reader(bytes, "book");
    rows_.ApplyBlock(reader);
    EXPECT_EQ(reader.Remaining(), 0u);
  }
  Records Stored() const {
    Records records;
    for (std::size_t row = 0; row < rows_.Count(); ++row) {
      std::string record;
      for (int f = 0; f < iface_->Tables().Items(0).OutputFields().Count(); ++f) record += rows_.Value(row, f);
      records.push_back(record);
    }
    return records;
  }

  static constexpr const char* kA = "TQBRSBER        ";
  static constexpr const char* kB = "TQBRGAZP        ";
  static constexpr const char* kC = "TQBRLKOH        ";

  std::unique_ptr<TVornaIface> iface_;
  TRowList rows_;
};

std::string Quote(const char* group, const char* price, const char* qty) { return std::string(group) + price + qty; }

TEST_F(OrderBookTest, ANewRunOfAGroupReplacesItsRows) {
  ASSERT_TRUE(rows_.IsOrderBook());
  Apply(TableBlock()
            .Row(Quote(kA, "101", "10"))
            .Row(Quote(kA, "102", "20"))
            .Row(Quote(kB, "201", "30"))
            .Row(Quote(kA, "103", "40")));  // A again: its earlier rows go
  EXPECT_EQ(Stored(), (Records{Quote(kB, "201", "30"), Quote(kA, "103", "40")}));
}

TEST_F(OrderBookTest, AGroupKeyAloneEmptiesTheGroup) {
  Apply(TableBlock().Row(Quote(kA, "101", "10")).Row(Quote(kB, "201", "30")).Row(Quote(kC, "301", "50")));
  Apply(TableBlock().Row({0, 1}, kB));  // exactly 16 bytes of values
  EXPECT_EQ(Stored(), (Records{Quote(kC, "301", "50"), Quote(kA, "101", "10")}));
}

TEST_F(OrderBookTest, EachBlockStartsItsGroupsAfresh) {
  Apply(TableBlock().Row(Quote(kB, "201", "30")).Row(Quote(kA, "101", "10")).Row(Quote(kA, "102", "20")));
  // The previous block ended with group A; this block's A group still replaces it, and
  // clear-on-update does not clear an order book.
  Apply(TableBlock().Row(Quote(kA, "105", "50")));
  EXPECT_EQ(Stored(), (Records{Quote(kB, "201", "30"), Quote(kA, "105", "50")}));
  // An empty block changes nothing.
  Apply(TableBlock());
  EXPECT_EQ(rows_.Count(), 2u);
}

TEST_F(OrderBookTest, ShortRowsCompareOnlyTheirLength) {
  Apply(TableBlock().Row(Quote(kA, "101", "10")).Row(Quote(kB, "201", "30")));
  // A row of 4 bytes (the board) starts a group of every row whose record starts with them.
  Apply(TableBlock().Row({0}, "TQBR"));
  EXPECT_EQ(Stored(), (Records{"TQBR" + std::string(17, ' ')}));
}

// Rows keyed by an order number, with the security in front: updates can move a row from
// one group to another, and the group rules must follow it.
class MovingOrderBookTest : public OrderBookTest {
 protected:
  MovingOrderBookTest()
      : OrderBookTest({{.name = "SECBOARD", .size = 4}, {.name = "SECCODE", .size = 12}, {.name = "ORDERNO", .size = 2, .attrs = kAttrKey}},
                      "BOOK", kTableUpdatable | kTableOrderBook) {}
};

TEST_F(MovingOrderBookTest, UpdatedLeadingBytesMoveTheRowToItsNewGroup) {
  Apply(TableBlock().Row(std::string(kA) + "01").Row(std::string(kC) + "02"));
  // Order 01 moves from A to B (a partial row: its values start with the order number).
  Apply(TableBlock().Row({2, 1}, "01GAZP        "));
  EXPECT_EQ(Stored(), (Records{std::string(kB) + "01", std::string(kC) + "02"}));
  Apply(TableBlock().Row({0, 1}, kA));  // emptying A no longer touches order 01
  EXPECT_EQ(rows_.Count(), 2u);
  Apply(TableBlock().Row({0, 1}, kB));  // emptying B does
  EXPECT_EQ(Stored(), (Records{std::string(kC) + "02"}));
}

}  // namespace
}  // namespace qx
