// The qxserver program through the client library: plain TCP sessions.
#include <gtest/gtest.h>

#include "grxlink.h"
#include "market/field_values.h"
#include "platform/win1251.h"
#include "support/e2e_fixture.h"

namespace qx::testing {
namespace {

using PlainSessions = ServerTest;

// A complete order parameter string, sent as it stands rather than built by OrderParams. The
// server fully executes it against the seeded book.
const std::string kProbeOrder =
    "L01-00000F00BMS PEQBREESR        00000000000000000000000000001/$iqi$249435                    ";

// Finds a table's block by the ref given to Refresh, searching linearly. It returns null when no
// block carries that ref.
const TableBlock* BlockFor(const std::vector<TableBlock>& blocks, int32_t ref) {
  for (const TableBlock& b : blocks)
    if (b.ref == ref) return &b;
  return nullptr;
}

TEST_F(PlainSessions, RefreshBringsOnlyWhatAnotherSessionChanged) {
  StartServer();
  ClientSession watcher(Plain());
  const InterfaceInfo info = watcher.Structure();
  EXPECT_EQ(info.name, "QXDEMO");
  EXPECT_EQ(watcher.Open("BOARDS").second.rows.size(), 2u);
  EXPECT_EQ(watcher.Open("FIRMS").second.rows.size(), 3u);
  EXPECT_EQ(watcher.Open("USERS").second.rows.size(), 3u);
  const auto [securities, all_secs] = watcher.Open("SECURITIES");
  EXPECT_EQ(all_secs.rows.size(), 5u);
  // Sixteen spaces as the parameter open every order book group. The later open on "PBNDOBL001
  // " shows that a named group limits the table to that group.
  const auto [book, all_books] = watcher.Open("ORDERBOOK", std::string(16, ' '));
  const auto [orders, no_orders] = watcher.Open("ORDERS");
  EXPECT_EQ(all_books.rows.size(), 10u);  // the seeded books
  EXPECT_EQ(no_orders.rows.size(), 10u);  // and their orders
  const std::vector<std::pair<int32_t, int32_t>> watched{{securities, 1}, {book, 2}, {orders, 3}};
  // A refresh with no changes since the opens returns no blocks. It is the baseline for the
  // changes that follow.
  EXPECT_TRUE(watcher.Refresh(watched).empty());

  ClientSession trader(Plain());
  OrderFields bid;
  bid.price = 4530;  // between the seeded 45.20 and 45.40: the new best bid of REESR
  bid.quantity = 7;
  const auto [rc, text] = trader.Exec("ORDER", OrderParams(bid));
  ASSERT_EQ(rc, 0) << text;

  const std::vector<TableBlock> news = watcher.Refresh(watched);
  ASSERT_EQ(news.size(), 3u);
  const MessageInfo& secs = info.Table("SECURITIES");
  const TableBlock& sec_rows = *BlockFor(news, 1);
  ASSERT_EQ(sec_rows.rows.size(), 1u);  // REESR only, and only its keys and its new bid
  // A partial row lists the indexes of the fields it carries. Here those are the two key fields 0
  // and 1 and the BID field.
  EXPECT_EQ(sec_rows.rows[0].fields,
            (std::vector<uint8_t>{0, 1, static_cast<uint8_t>(secs.FieldIndex("BID"))}));
  // A price of 4530 stands for 45.30. The field holds it as a 10-character number.
  EXPECT_EQ(*RowValue(secs, sec_rows.rows[0], "BID"), FormatNumber(4530, 10));
  const TableBlock& book_rows = *BlockFor(news, 2);
  ASSERT_EQ(book_rows.rows.size(), 5u);  // the whole REESR group, nothing of the other books
  // The first 16 characters of each book row are the group key of board and code. Every row
  // matching the REESR key shows that no other group was sent.
  for (const BlockRow& r : book_rows.rows) EXPECT_EQ(r.values.substr(0, 16), "PEQBREESR       ");
  const TableBlock& order_rows = *BlockFor(news, 3);
  ASSERT_EQ(order_rows.rows.size(), 1u);
  // An empty field list means the whole row is sent. A new order arrives complete, unlike the
  // partial securities row.
  EXPECT_TRUE(order_rows.rows[0].fields.empty());
  // Quantity 7 arrives as a zero-padded 10-digit field, so it is compared after trimming.
  EXPECT_EQ(Trim(*RowValue(info.Table("ORDERS"), order_rows.rows[0], "QUANTITY")), "0000000007");

  EXPECT_TRUE(watcher.Refresh(watched).empty());  // nothing new since
}

TEST_F(PlainSessions, TransactionsAreAcceptedOrRejectedWithTheServersText) {
  StartServer();
  ClientSession s(Plain());
  const auto [probe_rc, probe_text] = s.Exec("ORDER", kProbeOrder);
  EXPECT_EQ(probe_rc, 0);
  EXPECT_NE(probe_text.find("исполнено 1 из 1"_w1251), std::string::npos) << probe_text;

  OrderFields suspended;
  suspended.code = "ARCTK";
  suspended.price = 1200;
  struct Case {
    std::string name, params;
    int32_t rc;
    std::string text;
  };
  // Each case gives a transaction, its parameters, the expected code and a piece of the server's
  // text. The server answers a rejected transaction with -18 and an unknown transaction name with
  // -8. The cases are a suspended security, a parameter string one byte too long, a right-length
  // string with a blank buy/sell field, and the withdrawal of an unknown order number.
  const Case cases[] = {
      {"ORDER", OrderParams(suspended), -18, std::string("приостановлены"_w1251)},
      {"ORDER", OrderParams(OrderFields{}) + "x", -18, std::string("Неверная длина"_w1251)},
      {"ORDER", std::string(94, ' '), -18, std::string("Недопустимое значение поля BUYSELL"_w1251)},
      {"WITHDRAW", FormatNumber(987654, 10), -18, std::string("не найдена"_w1251)},
      {"NOSUCH", "", -8, std::string("Транзакция NOSUCH не найдена"_w1251)},
  };
  for (const Case& c : cases) {
    const auto [rc, text] = s.Exec(c.name, c.params);
    EXPECT_EQ(rc, c.rc) << c.name << " " << text;
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
  }
}

TEST_F(PlainSessions, AnOrderBookGroupIsEmptiedAndRefilled) {
  StartServer();
  ClientSession watcher(Plain());
  const InterfaceInfo info = watcher.Structure();
  RowStore book(info.Table("ORDERBOOK"));
  const auto [handle, opened] = watcher.Open("ORDERBOOK", "PBNDOBL001      ");
  book.Apply(opened);
  ASSERT_EQ(book.Count(), 2u);  // one seeded level each side

  ClientSession trader(Plain());
  OrderFields take;
  take.board = "PBND";
  take.code = "OBL001";
  take.type = 'M';
  take.quantity = 100;
  // A market buy of 100 takes the whole seeded offer. The following sell, with the side changed to
  // 'S', takes the whole bid, so both levels of the group are gone.
  ASSERT_EQ(trader.Exec("ORDER", OrderParams(take)).first, 0);
  take.side = 'S';
  ASSERT_EQ(trader.Exec("ORDER", OrderParams(take)).first, 0);
  std::vector<TableBlock> news = watcher.Refresh({{handle, 9}});
  ASSERT_EQ(news.size(), 1u);
  ASSERT_EQ(news[0].rows.size(), 1u);
  // An emptied group arrives as one row that carries only its key. Applying it removes every
  // stored row of that group.
  EXPECT_EQ(news[0].rows[0].values, "PBNDOBL001      ");  // the empty-group row
  book.Apply(news[0]);
  EXPECT_EQ(book.Count(), 0u);

  OrderFields refill;
  refill.board = "PBND";
  refill.code = "OBL001";
  refill.price = 9975;
  refill.quantity = 3;
  ASSERT_EQ(trader.Exec("ORDER", OrderParams(refill)).first, 0);
  // The same tag 9 is used again. A refresh reports only what changed after the previous one, so
  // this brings only the new level.
  news = watcher.Refresh({{handle, 9}});
  ASSERT_EQ(news.size(), 1u);
  book.Apply(news[0]);
  ASSERT_EQ(book.Count(), 1u);
  EXPECT_EQ(book.Value(book.Records()[0], "PRICE"), FormatNumber(9975, 10));
}

TEST_F(PlainSessions, FilesAreDownloadedAndUnsafeNamesRefused) {
  StartServer();
  const std::string report = "Отчёт за день\r\n"_w1251.data();
  grx::testing::WriteFile(dir_.File("data/REPORTS/day.txt"), report);
  grx::testing::WriteFile(dir_.File("secret.txt"), "not for clients");
  // The link sits inside the download folder but points to a file outside it. The server refuses
  // it as it does any name that leaves the folder.
  std::filesystem::create_symlink(dir_.File("secret.txt"), dir_.File("data/REPORTS/link.txt"));
  ClientSession s(Plain());
  void* result = nullptr;
  ASSERT_EQ(GRXGetExtData(s.Handle(), "REPORTS", "day.txt", &result), 0);
  const auto bytes = ResultBytes(result);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), report);

  // The cases are a relative climb out of the set, a set named "..", the symlink and an absolute
  // path. Each is rejected with -18 and the text "invalid name".
  for (const auto& [set, file] : std::vector<std::pair<std::string, std::string>>{
           {"REPORTS", "../../secret.txt"}, {"..", "secret.txt"}, {"REPORTS", "link.txt"}, {"REPORTS", "/etc/passwd"}}) {
    ASSERT_EQ(GRXGetExtData(s.Handle(), set.c_str(), file.c_str(), &result), -18) << set << "/" << file;
    const auto text = ResultBytes(result);
    EXPECT_NE(std::string(text.begin(), text.end()).find("Недопустимое имя"_w1251), std::string::npos);
  }
  // A missing file is also rejected with -18, but its text is not checked.
  EXPECT_EQ(GRXGetExtData(s.Handle(), "REPORTS", "missing.txt", &result), -18);
}

TEST_F(PlainSessions, SnapshotsCarryTablePositionsIntoAnotherSession) {
  StartServer();
  ClientSession first(Plain());
  const auto [handle, rows] = first.Open("SECURITIES");
  void* data = nullptr;
  int32_t length = 0;
  ASSERT_EQ(GRXGetSnapshot(first.Handle(), &data, &length), 0);
  const std::string snapshot(static_cast<char*>(data), static_cast<std::size_t>(length));
  // The first session ends before the bid, so only the snapshot carries its position forward.
  first.Disconnect();

  ClientSession trader(Plain());
  OrderFields bid;
  bid.price = 4535;
  ASSERT_EQ(trader.Exec("ORDER", OrderParams(bid)).first, 0);

  // A new session takes the snapshot up and is told what changed since it was taken.
  ClientSession second(Plain());
  char message[256] = {};
  // The snapshot holds the table by its cookie index, so the handle from the first session is
  // valid in the second. The message reports how many tables were restored.
  ASSERT_EQ(GRXSetSnapshot(second.Handle(), snapshot.data(), length, message), 0) << message;
  EXPECT_EQ(std::string(message), std::string("Восстановлено таблиц: 1"_w1251));
  const auto news = second.Refresh({{handle, 1}});
  ASSERT_EQ(news.size(), 1u);
  EXPECT_EQ(news[0].rows.size(), 1u);
  EXPECT_TRUE(second.Refresh({{handle, 1}}).empty());

  std::string altered = snapshot;
  // Flipping one bit in byte 8 is enough for the snapshot to be refused with -8 and the text
  // "snapshot damaged".
  altered[8] ^= 1;
  EXPECT_EQ(GRXSetSnapshot(second.Handle(), altered.data(), length, message), -8);
  EXPECT_NE(std::string(message).find("Снимок повреждён"_w1251), std::string::npos);
}

TEST_F(PlainSessions, ClosedTablesAreForgottenAndTheServerStopsCleanly) {
  StartServer();
  ClientSession s(Plain());
  const auto [handle, rows] = s.Open("QXSYSTIME", "", 0);
  EXPECT_TRUE(rows.rows.empty());  // not asked for completely
  const auto ticks = s.Refresh({{handle, 5}});
  ASSERT_EQ(ticks.size(), 1u);  // the clock always has news
  EXPECT_EQ(ticks[0].rows.size(), 1u);
  EXPECT_EQ(GRXCloseTable(s.Handle(), handle), 0);
  // Closing an already closed table returns -14.
  EXPECT_EQ(GRXCloseTable(s.Handle(), handle), -14);
  // The closed handle can still be added to the refresh list. The refresh then fails with -8
  // because the server no longer holds that table.
  ASSERT_EQ(GRXAddTable(s.Handle(), handle, 5), 0);
  void* result = nullptr;
  EXPECT_EQ(GRXRefresh(s.Handle(), &result), -8);
  s.Disconnect();
  EXPECT_EQ(server_->Stop(), 0);
  // The server's last output line after a clean stop.
  EXPECT_EQ(server_->Lines().back(), "qxserver: stopped");
}

}  // namespace
}  // namespace qx::testing
