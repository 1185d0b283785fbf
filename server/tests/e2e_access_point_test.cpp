// The qxserver program through the client library: access-point sessions with users,
// passwords and table cookies.
#include <gtest/gtest.h>

#include "grxlink.h"
#include "market/field_values.h"
#include "platform/win1251.h"
#include "support/e2e_fixture.h"

namespace qx::testing {
namespace {

using AccessPointSessions = ServerTest;

// Cookie indexes count up from 0 in open order, so the securities table is 0 and the REESR book is
// 1. The refs 10 and 11 are free tags that come back in each block's ref field.
TEST_F(AccessPointSessions, CookiesCarryTheTablesAndASnapshotRestoresThem) {
  StartServer();
  ClientSession watcher(Trader1());
  const InterfaceInfo info = watcher.Structure();
  const auto [secs, all_secs] = watcher.Open("SECURITIES");
  // The parameter names one order book group. The refresh after the orders shows that this filter
  // is kept and not widened to every book.
  const auto [book, reesr_book] = watcher.Open("ORDERBOOK", "PEQBREESR       ");
  EXPECT_EQ(secs, 0);  // cookie indexes
  EXPECT_EQ(book, 1);
  EXPECT_EQ(all_secs.rows.size(), 5u);
  EXPECT_EQ(reesr_book.rows.size(), 4u);
  const std::vector<std::pair<int32_t, int32_t>> watched{{secs, 10}, {book, 11}};
  // Nothing has changed yet, so an empty refresh shows that both cookies start at the newest
  // position.
  EXPECT_TRUE(watcher.Refresh(watched).empty());

  void* data = nullptr;
  int32_t length = 0;
  // The snapshot is taken before any order is entered, so it records the cookies' positions from
  // before the two bids.
  ASSERT_EQ(GRXGetSnapshot(watcher.Handle(), &data, &length), 0);
  const std::string snapshot(static_cast<char*>(data), static_cast<std::size_t>(length));

  ClientSession trader(Trader2());
  OrderFields bid;
  bid.account = "MC0002-01";
  bid.price = 4531;
  // Trader2 is another access-point user. Its two bids, on REESR and on VOLGA, are the only
  // changes the watcher can see.
  ASSERT_EQ(trader.Exec("ORDER", OrderParams(bid)).first, 0);
  OrderFields elsewhere = bid;
  elsewhere.code = "VOLGA";
  elsewhere.price = 12340;
  ASSERT_EQ(trader.Exec("ORDER", OrderParams(elsewhere)).first, 0);

  const auto first = watcher.Refresh(watched);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].ref, 10);
  EXPECT_EQ(first[0].rows.size(), 2u);  // REESR and VOLGA bids
  EXPECT_EQ(first[1].ref, 11);
  EXPECT_EQ(first[1].rows.size(), 5u);  // the REESR book only: the filter travels in the cookie
  EXPECT_TRUE(watcher.Refresh(watched).empty());  // the updated cookies hold the new positions

  // Back to the cookies of the snapshot: the same changes come again.
  char message[256] = {};
  // The length from the snapshot call is used again. The buffer receives the server's text about
  // the restore.
  ASSERT_EQ(GRXSetSnapshot(watcher.Handle(), snapshot.data(), length, message), 0);
  const auto again = watcher.Refresh(watched);
  ASSERT_EQ(again.size(), 2u);
  // The rewound securities cookie brings back both bids, exactly as it did the first time.
  EXPECT_EQ(again[0].rows.size(), 2u);
}

TEST_F(AccessPointSessions, WrongPasswordsAreRefusedWithAClearText) {
  StartServer();
  // The one text the server gives for every refusal, "wrong user name or password". It does not
  // reveal whether the user or the password was wrong.
  const std::string refused("Неверное имя пользователя или пароль"_w1251);
  // The four cases are a wrong password, another user's valid password, an unknown user and a user
  // with no password at all. Each must be refused with rc -13 and the same text.
  for (const std::string& params :
       {AccessPointParams(server_->AccessPointPort(), "TRADER1", "not-it"),
        AccessPointParams(server_->AccessPointPort(), "TRADER1", kTrader2Password),
        AccessPointParams(server_->AccessPointPort(), "NOBODY", kTrader1Password),
        AccessPointParams(server_->AccessPointPort(), "MMAKER", "")}) {  // a user without a password
    const auto [rc, message] = ClientSession::TryConnect(params);
    EXPECT_EQ(rc, -13);
    EXPECT_EQ(message, refused);
  }
  // A correct logon still succeeds after the four refusals.
  ClientSession ok(Trader1());
  EXPECT_GE(ok.Handle(), 0);
}

TEST_F(AccessPointSessions, FirmsKeepTheirOrdersAndMessagesFindTheirAddressee) {
  StartServer();
  ClientSession one(Trader1());
  ClientSession two(Trader2());
  OrderFields o;
  o.price = 4400;
  const auto [rc, text] = one.Exec("ORDER", OrderParams(o));
  ASSERT_EQ(rc, 0) << text;
  // The order number starts two bytes after the "№" sign, which is one byte in Windows-1251 and is
  // followed by one separating byte. It ends at the next space. For a reply holding "№ 17 ", the
  // result is "17".
  const std::string number = text.substr(text.find("№"_w1251) + 2, text.find(' ', text.find("№"_w1251) + 2) - text.find("№"_w1251) - 2);
  const std::string withdraw = FormatNumber(std::stoll(number), 10);
  // The second session belongs to another firm, so the server rejects its withdrawal with -18. The
  // owner's withdrawal then succeeds.
  EXPECT_EQ(two.Exec("WITHDRAW", withdraw).first, -18);
  EXPECT_EQ(one.Exec("WITHDRAW", withdraw).first, 0);

  const InterfaceInfo info = two.Structure();
  const auto [messages, none] = two.Open("BCMESSAGES");
  EXPECT_TRUE(none.rows.empty());
  // The addressee and the message text are padded to 12 and 100 characters to fill the
  // transaction's fixed fields.
  ASSERT_EQ(one.Exec("SENDMESSAGE", PadRight("TRADER2", 12) + PadRight("private", 100)).first, 0);
  ClientSession plain(Plain());
  // The plain session opens the message table after the message was sent. Its first refresh
  // therefore reports only later news, and there is none for it.
  const auto [plain_messages, plain_none] = plain.Open("BCMESSAGES");
  const auto news = two.Refresh({{messages, 1}});
  ASSERT_EQ(news.size(), 1u);
  EXPECT_EQ(Trim(*RowValue(info.Table("BCMESSAGES"), news[0].rows[0], "FROMUSER")), "TRADER1");
  EXPECT_TRUE(plain.Refresh({{plain_messages, 1}}).empty());  // not addressed to everyone
}

// The test searches every log for the passwords. This covers the first logon, the relogon forced
// by the dropped connection, and a refused logon.
TEST_F(AccessPointSessions, NoPasswordReachesAnyLog) {
  // A reconnection on the way: the relogon carries the password too.
  StartServer({"--drop-after", "2", "--verbose"});
  {
    // The extra parameter line makes the client library log as well, so its log is searched too.
    ClientSession s(Trader1("LOGGING=3\n"));
    s.Structure();
    s.Structure();  // the connection was dropped after the first: reconnected here
    ClientSession::TryConnect(AccessPointParams(server_->AccessPointPort(), "TRADER2", "Wr0ng-Secret"));
  }
  // The server is stopped before the logs are read, so they hold everything it wrote.
  ASSERT_EQ(server_->Stop(), 0);
  const std::string logs = AllLogs();
  EXPECT_NE(logs.find("Reconnected OK."), std::string::npos);
  EXPECT_NE(logs.find("logon refused for user \"TRADER2\""), std::string::npos);
  for (const std::string& secret : {kTrader1Password, std::string("Wr0ng-Secret")})
    EXPECT_EQ(logs.find(secret), std::string::npos) << secret;
}

}  // namespace
}  // namespace qx::testing
