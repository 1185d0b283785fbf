// The qxserver program through the client library over named pipes (kind 2) and serial
// lines (kind 0, a pseudo-terminal the server makes): whole sessions, reconnection, several
// pipe clients at once, a server end that goes while the client waits for its reply, and
// listeners that cannot be set up.
#include <gtest/gtest.h>

#include <future>
#include <ostream>
#include <string>
#include <vector>

#include "grxlink.h"
#include "market/field_values.h"
#include "platform/win1251.h"
#include "support/link_fixture.h"

namespace qx::testing {
namespace {

struct LinkCase {
  const char* name;
  bool pipe;  // else a serial line
};

// Test names show the case by its name.
void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

class LinkSessions : public LinkSessionTest, public ::testing::WithParamInterface<LinkCase> {
 protected:
  // Starts the server on this case's link, with these options as well; gives the parameter
  // string of a session over it.
  std::string StartLink(const std::vector<std::string>& extra) {
    std::vector<std::string> args = GetParam().pipe ? std::vector<std::string>{"--pipe", "qx"}
                                                    : std::vector<std::string>{"--serial-pty"};
    args.insert(args.end(), extra.begin(), extra.end());
    StartWith(args, 1);
    if (GetParam().pipe) return PipeParams("qx");
    const std::string device = server_->Listening("serial");
    EXPECT_EQ(device.rfind("/dev/", 0), 0u) << device;
    return SerialParams(device);
  }
};

const TableBlock* BlockFor(const std::vector<TableBlock>& blocks, int32_t ref) {
  for (const TableBlock& b : blocks)
    if (b.ref == ref) return &b;
  return nullptr;
}

TEST_P(LinkSessions, AWholeSessionRunsAndResumesAfterTheLinkDrops) {
  // The server ends the link right after its reply to the session's fifth message.
  const std::string params = StartLink({"--drop-after", "5"});
  ClientSession s(params);
  ASSERT_GE(s.Handle(), 0);
  const InterfaceInfo info = s.Structure();
  EXPECT_EQ(info.name, "QXDEMO");
  RowStore secs(info.Table("SECURITIES"));
  RowStore book(info.Table("ORDERBOOK"));
  RowStore orders(info.Table("ORDERS"));
  const auto [sec_handle, sec_rows] = s.Open("SECURITIES");
  const auto [book_handle, book_rows] = s.Open("ORDERBOOK", "PEQBREESR       ");
  const auto [order_handle, order_rows] = s.Open("ORDERS");  // message 5: then the link ends
  secs.Apply(sec_rows);
  book.Apply(book_rows);
  orders.Apply(order_rows);
  EXPECT_EQ(secs.Count(), 5u);
  EXPECT_EQ(book.Count(), 4u);  // the seeded REESR levels
  EXPECT_EQ(orders.Count(), 10u);

  // The order meets the dropped link: the library connects again, logs on again (the
  // server resumes the session) and sends the order once more; it is entered once.
  OrderFields bid;
  bid.price = 4530;
  bid.quantity = 7;
  bid.broker_ref = std::string("LINK-") + GetParam().name;
  const auto [rc, text] = s.Exec("ORDER", OrderParams(bid));
  ASSERT_EQ(rc, 0) << text;
  EXPECT_NE(text.find("зарегистрирована"_w1251), std::string::npos) << text;

  const std::vector<TableBlock> news = s.Refresh({{sec_handle, 1}, {book_handle, 2}, {order_handle, 3}});
  ASSERT_EQ(news.size(), 3u);
  for (const auto& [ref, store] : {std::pair{1, &secs}, std::pair{2, &book}, std::pair{3, &orders}}) {
    ASSERT_NE(BlockFor(news, ref), nullptr) << ref;
    store->Apply(*BlockFor(news, ref));
  }
  const std::vector<std::string> reesr = secs.Where("SECCODE", "REESR");
  ASSERT_EQ(reesr.size(), 1u);
  EXPECT_EQ(secs.Value(reesr[0], "BID"), FormatNumber(4530, 10));
  EXPECT_EQ(book.Count(), 5u);
  EXPECT_EQ(orders.Where("BROKERREF", bid.broker_ref).size(), 1u);
  EXPECT_TRUE(s.Refresh({{sec_handle, 1}, {book_handle, 2}, {order_handle, 3}}).empty());

  const std::string logs = AllLogs();
  EXPECT_NE(logs.find("Reconnected OK."), std::string::npos);
  EXPECT_NE(logs.find("resumed"), std::string::npos);

  // The link is free again once the session has logged off: the next client connects
  // (over a serial line, with a new link connect that the server accepts).
  s.Disconnect();
  ClientSession next(params);
  ASSERT_GE(next.Handle(), 0);
  EXPECT_EQ(next.Open("SECURITIES").second.rows.size(), 5u);

  // A server told to stop ends the connection its thread is waiting on and stops cleanly.
  EXPECT_EQ(server_->Stop(), 0);
  EXPECT_EQ(server_->Lines().back(), "qxserver: stopped");
}

INSTANTIATE_TEST_SUITE_P(Links, LinkSessions, ::testing::Values(LinkCase{"pipe", true}, LinkCase{"serial", false}),
                         [](const ::testing::TestParamInfo<LinkCase>& c) { return std::string(c.param.name); });

using PipeSessions = LinkSessionTest;

TEST_F(PipeSessions, SeveralClientsTradeOverOnePipeAtOnce) {
  StartWith({"--pipe", "many"}, 1);
  constexpr int kClients = 4;
  constexpr int kOrdersEach = 5;
  std::vector<std::future<std::vector<int32_t>>> clients;
  for (int c = 0; c < kClients; ++c)
    clients.push_back(std::async(std::launch::async, [this, c] {
      std::vector<int32_t> codes;
      ClientSession s(PipeParams("many"));
      s.Structure();
      for (int i = 0; i < kOrdersEach; ++i) {
        OrderFields bid;
        bid.price = 4400 + c;
        bid.broker_ref = "C" + std::to_string(c) + "-" + std::to_string(i);
        codes.push_back(s.Exec("ORDER", OrderParams(bid)).first);
      }
      return codes;
    }));
  for (auto& client : clients) EXPECT_EQ(client.get(), std::vector<int32_t>(kOrdersEach, 0));

  ClientSession checker(PipeParams("many"));
  const InterfaceInfo info = checker.Structure();
  RowStore orders(info.Table("ORDERS"));
  orders.Apply(checker.Open("ORDERS").second);
  EXPECT_EQ(orders.Count(), 10u + kClients * kOrdersEach);
  EXPECT_EQ(orders.Where("BROKERREF", "C3-4").size(), 1u);
}

TEST_F(PipeSessions, AServerEndThatGoesWhileTheClientWaitsFailsTheCallAtOnce) {
  // The server executes the second message and ends the connection instead of replying,
  // and refuses the relogon: the client, waiting for data on the pipe, sees the pipe break
  // and reports a read failure instead of waiting out its 30-second time-out.
  StartWith({"--pipe", "gone", "--drop-reply", "2", "--refuse-relogon"}, 1);
  ClientSession s(PipeParams("gone"));
  void* result = nullptr;
  EXPECT_EQ(GRXStructure(s.Handle(), &result), -7);
  EXPECT_EQ(GRXStructure(s.Handle(), &result), -5);  // broken for good
  const std::string logs = AllLogs();
  EXPECT_NE(logs.find("Win32 error 32: "), std::string::npos);
  EXPECT_EQ(logs.find("Истек таймаут при чтении"_w1251), std::string::npos);
}

using LinkOptions = LinkSessionTest;

TEST_F(LinkOptions, BadListenersStopTheStart) {
  EXPECT_EQ(RunServerProgram({"--pipe", "../x"}, "").first, 2);  // a name that leaves the pipe folder
  EXPECT_EQ(RunServerProgram({"--serial", dir_.File("no-such-device")}, "").first, 1);

  // A second server may not take a pipe over from a live one.
  StartWith({"--pipe", "taken"}, 1);
  EXPECT_NE(server_->Listening("pipe").find("\\\\.\\pipe\\taken ("), std::string::npos) << server_->Listening("pipe");
  EXPECT_EQ(RunServerProgram({"--pipe", "taken"}, "").first, 1);
}

}  // namespace
}  // namespace qx::testing
