// The session's reference data from a running qxserver, for the two demo markets: the stock
// market (decimals in SECURITIES) and the derivatives market (decimals by FOSECTYPES). A trade
// made for the test shows in the TRADES table with names and decimals from that data.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/reconnect.h"
#include "grxlink.h"
#include "model/cell_format.h"
#include "model/connection_params.h"
#include "model/grx_connect.h"
#include "model/input_dialog_model.h"
#include "model/row_list.h"
#include "platform/win1251.h"
#include "support/server_process.h"
#include "testing/temp_dir.h"

namespace qx {
namespace {

// Converts a UTF-8 literal to code page 1251, the encoding in which the loaded names are compared
// below.
std::string W(std::string_view utf8) { return grx::text::Utf8ToCp1251(utf8); }

// The GRX entry points linked into this test binary, so the session runs against these functions
// directly.
TRequiredEntryPoints InProcessExports() {
  return {&::GRXConnect,  &::GRXDisconnect, &::GRXStructure,  &::GRXOpenTable, &::GRXCloseTable,  &::GRXAddTable,
          &::GRXRefresh,  &::GRXExecTrans,  &::GRXErrorMsg,   &::GRXFreeBuffer, &::GRXGetSnapshot, &::GRXSetSnapshot};
}

// A session host that records each status text it is given, skipping null ones, and each error
// report's text, so the test can require that loading reference data produced neither.
class TRecordingHost : public TSessionHost {
 public:
  void SetStatusText(std::optional<std::string_view> text) override {
    if (text) status.emplace_back(*text);
  }
  void RedrawSelector() override {}
  void ShowReport(const TErrorReport& report) override { reports.push_back(report.Text); }
  std::vector<std::string> status;
  std::vector<std::string> reports;
};

struct TSecurityFact {
  std::string key;
  std::string name;
  int decimals;
};

struct TMarketCase {
  std::string title;
  std::vector<std::string> server_args;
  int interface_kind;
  std::vector<TSecurityFact> securities;
  std::map<std::string, std::string> order;  // ORDER fields by name; the rest take their defaults
  std::string trade_board, trade_security, trade_price;  // the cells of the trade
};

// Builds a 16-byte security key: the board padded or cut to 4 bytes and the code to 12. For
// example, Key("PEQB", "REESR") is "PEQB", then "REESR", then seven blanks.
std::string Key(std::string board, std::string code) {
  board.resize(4, ' ');
  code.resize(12, ' ');
  return board + code;
}

// One case per demo market, each holding the securities expected after loading, the ORDER values
// that make a trade, and the board, security and price text that trade should show.
std::vector<TMarketCase> Markets() {
  return {
      {"stock market, decimals in SECURITIES",
       {"--listen", "127.0.0.1:0"},  // the built-in demo market
       1,
       {{Key("PEQB", "REESR"), W("Реестр ао"), 2}, {Key("PEQB", "VOLGA"), W("Волга ао"), 1},
        {Key("PEQB", "URALM"), W("УралМет ао"), 3}},
       {{"ACCOUNT", "MC0001"}, {"BUYSELL", "B"}, {"SECBOARD", "PEQB"}, {"SECCODE", "REESR"},
        {"PRICE", "45.40"}, {"QUANTITY", "1"}},
       W("Акции: основной режим"), W("Реестр ао"), "45.40"},
      {"derivatives market, decimals by FOSECTYPES",
       {"--listen", "127.0.0.1:0", "--market", std::string(QXSERVER_MARKETS) + "/derivatives.json"},
       3,
       {{Key("FUTB", "IDX-12"), W("Индекс-декабрь"), 0}, {Key("FUTB", "USD-12"), W("Доллар-декабрь"), 4},
        {Key("OPTB", "IDX-C115"), W("Колл 115000"), 2}},
       {{"ACCOUNT", "FC01"}, {"BUYSELL", "B"}, {"SECBOARD", "FUTB"}, {"SECCODE", "USD-12"},
        {"PRICE", "91.2400"}, {"QUANTITY", "1"}},
       W("Фьючерсы"), W("Доллар-декабрь"), "91.2400"},
  };
}

class ReferenceDataTest : public ::testing::TestWithParam<TMarketCase> {
 protected:
  // Members are built in declaration order, so dir_ exists before log_dir_ points GRXLINK_LOG_DIR
  // at its path.
  ReferenceDataTest() : log_dir_("GRXLINK_LOG_DIR", dir_.Path()), api_(InProcessExports(), nullptr) {}

  grx::testing::TempDir dir_;
  grx::testing::ScopedEnv log_dir_;
  GRXApi api_;
  TRecordingHost host_;
};

// The parameter string of a transaction: the given values, the fields' defaults elsewhere.
std::string TransactionParams(const TVornaMessage& transaction, const std::map<std::string, std::string>& values) {
  // An empty remembered string and no linked row make every panel propose its field default, so
  // only the values in the map differ from the defaults.
  const TInputDialogModel dialog(transaction.InputFields(), "", std::nullopt, TRegionalSettings{});
  std::vector<std::string> entered;
  for (const TFieldPanel& panel : dialog.Panels()) {
    const auto given = values.find(panel.Field->Name());
    entered.push_back(given != values.end() ? given->second : panel.Proposed);
  }
  return dialog.ParamString(entered);
}

TEST_P(ReferenceDataTest, LoadsAndNamesTheCellsOfATrade) {
  const TMarketCase& market = GetParam();
  testing::ServerProcess server(dir_.Path(), market.server_args, 1);

  // The server listens on port 0, so the port it actually bound is read back from the process.
  const std::string params = ConnectParameterText(
      {"HOST=127.0.0.1:" + std::to_string(server.PlainPort()), "SERVICE=qx", "SYNCTIME=0"});
  char message[GRX_MESSAGE_BUFFER_SIZE] = {};
  TGRXConnect session(api_, host_);
  session.SessionHandle = api_.GRXConnect(params.c_str(), message);
  // A negative handle means the connect failed, and the reason is written into message.
  ASSERT_GE(session.SessionHandle, 0) << message;
  void* result = nullptr;
  ASSERT_EQ(api_.GRXStructure(session.SessionHandle, &result), 0);
  int32_t size = 0;
  // The structure buffer starts with a 4-byte length, copied out in host byte order, followed by
  // that many bytes of interface description.
  std::memcpy(&size, result, 4);
  session.Iface = ReadInterface(std::string_view(static_cast<const char*>(result) + 4, static_cast<std::size_t>(size)));
  EXPECT_EQ(session.Iface->InterfaceKind(), market.interface_kind);

  session.LoadSecurities();
  session.LoadFirmsUsersBoards();
  // The streamed front() is evaluated only when the expectation fails, that is, only when the
  // vector is non-empty.
  EXPECT_TRUE(host_.reports.empty()) << host_.reports.front();
  EXPECT_TRUE(host_.status.empty()) << host_.status.front();
  for (const TSecurityFact& fact : market.securities) {
    const TSecProp* security = session.Securities.Find(fact.key);
    ASSERT_NE(security, nullptr) << fact.key;
    EXPECT_EQ(security->Name, fact.name) << fact.key;
    EXPECT_EQ(security->Decimals, fact.decimals) << fact.key;
  }
  EXPECT_GT(session.Firms.Count(), 0);
  EXPECT_GT(session.Users.Count(), 0);
  EXPECT_GT(session.Boards.Count(), 0);

  // A buy at the best offer trades at once with the market maker's resting order.
  const TVornaMessage& order = *session.Iface->Transactions().FindItem("ORDER");
  const std::string order_params = TransactionParams(order, market.order);
  ASSERT_EQ(api_.GRXExecTrans(session.SessionHandle, "ORDER", order_params.c_str(), message), 0) << message;

  const TVornaMessage& trades = *session.Iface->Tables().FindItem("TRADES");
  const int32_t table = api_.GRXOpenTable(session.SessionHandle, "TRADES", "", -1, &result);
  ASSERT_GE(table, 0);
  // Passing the securities cache lets each trade row take its decimals from its security, which
  // the PRICE cell checked below depends on.
  TRowList rows(trades, &session.Securities);
  std::memcpy(&size, result, 4);
  TBlockReader reader(std::string_view(static_cast<const char*>(result) + 4, static_cast<std::size_t>(size)), "TRADES");
  rows.ApplyBlock(reader);
  EXPECT_EQ(api_.GRXCloseTable(session.SessionHandle, table), 0);
  ASSERT_GT(rows.Count(), 0u);

  const TVornaFields& fields = trades.OutputFields();
  // Formats one cell as the user sees it, with names shown and the row's own decimals applied; for
  // example, the derivatives trade's PRICE shows "91.2400".
  const auto cell = [&](std::size_t row, const char* name) {
    const int field = fields.Find(name);
    return FormatCell(rows.Value(row, field), fields.Items(field), rows.RowDecimals(row), TIdViewMode::kNames,
                      session.Caches(), TRegionalSettings{});
  };
  // Every row is checked, so each trade in the table must match the one this test made.
  for (std::size_t row = 0; row < rows.Count(); ++row) {
    EXPECT_EQ(cell(row, "SECBOARD"), market.trade_board);
    EXPECT_EQ(cell(row, "SECCODE"), market.trade_security);
    EXPECT_EQ(cell(row, "PRICE"), market.trade_price);
  }
}

// Test names follow the order of Markets(), so the first case is named Stock.
INSTANTIATE_TEST_SUITE_P(DemoMarkets, ReferenceDataTest, ::testing::ValuesIn(Markets()),
                         [](const ::testing::TestParamInfo<TMarketCase>& param) {
                           return param.index == 0 ? "Stock" : "Derivatives";
                         });

}  // namespace
}  // namespace qx
