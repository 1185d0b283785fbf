// The session object against the scripted peer, through the library's exports in-process:
// reference data loading with its warnings, reports and errors, the system-time table, the
// end of a session, and the verdict on a failed call.
#include "model/grx_connect.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/reconnect.h"
#include "grxlink.h"
#include "model/cell_format.h"
#include "model/grx_connect_list.h"
#include "model/row_list.h"
#include "model/tests/block_builder.h"
#include "testing/scripted_peer.h"
#include "testing/temp_dir.h"

namespace qx {
namespace {

using grx::testing::Bytes;
using grx::testing::BytesOf;
using grx::testing::Concat;
using grx::testing::LeInt;
using grx::testing::ResultBlock;
using test::FieldDef;
using test::TableBlock;

// Drives TGRXConnect, TGRXConnectList and CheckConnection against a ScriptedPeer, calling the
// library's GRX exports directly in this process rather than through a loaded module. Each test
// queues peer replies with Reply or ScriptTable in the exact order the session will send its
// requests. It then runs a loading call and checks what the session filed, what it told
// TRecordingHost, and the request frames that Requests decodes. The fixture points GRXLINK_LOG_DIR
// at a temporary directory and keeps the reconnect pause at zero while it lives. Sessions are
// destroyed inside each test so that their closing requests and logoff can be scripted and
// checked.
TRequiredEntryPoints InProcessExports() {
  return {&::GRXConnect,  &::GRXDisconnect, &::GRXStructure,  &::GRXOpenTable, &::GRXCloseTable,  &::GRXAddTable,
          &::GRXRefresh,  &::GRXExecTrans,  &::GRXErrorMsg,   &::GRXFreeBuffer, &::GRXGetSnapshot, &::GRXSetSnapshot};
}

// What the session asked its window to show.
class TRecordingHost : public TSessionHost {
 public:
  // A call without text is kept as nullopt, so tests can see that the session cleared the status
  // line rather than set it.
  void SetStatusText(std::optional<std::string_view> text) override {
    status.push_back(text ? std::optional<std::string>(std::string(*text)) : std::nullopt);
  }
  void RedrawSelector() override { ++redraws; }
  void ShowReport(const TErrorReport& report) override { reports.push_back(report); }

  // One entry per SetStatusText call, in call order.
  std::vector<std::optional<std::string>> status;
  int redraws = 0;
  std::vector<TErrorReport> reports;
};

class GRXConnectTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir_ exists before log_dir_ reads its path, and
  // GRXLINK_LOG_DIR is set before api_ is built. A zero reconnect pause keeps the lost-connection
  // test from waiting.
  GRXConnectTest() : log_dir_("GRXLINK_LOG_DIR", dir_.Path()), api_(InProcessExports(), nullptr) {
    grx::SetReconnectPauseForTesting(0);
  }
  // Puts the pause back to 5000 so later tests in the same process do not inherit zero.
  ~GRXConnectTest() override { grx::SetReconnectPauseForTesting(5000); }

  // A logged-on session over the given interface.
  std::unique_ptr<TGRXConnect> Connect(const test::IfaceDef& def, const std::string& extra = "") {
    // The peer answers requests in the order replies were queued, so the logon answer must be in
    // place before GRXConnect sends its request.
    peer_.Reply(0);  // logon
    char message[GRX_MESSAGE_BUFFER_SIZE] = {};
    // extra is appended after the TIMEOUT line, for example "RETRIES=0" in the lost-connection
    // test.
    const std::string params = "HOST=" + peer_.HostPort() + "\nSERVICE=qx\nSYNCTIME=0\nTIMEOUT=10000\n" + extra;
    auto session = std::make_unique<TGRXConnect>(api_, host_);
    // A negative handle means the logon failed, and message then holds the library's text, which
    // the EXPECT prints.
    session->SessionHandle = GRXConnect(params.c_str(), message);
    EXPECT_GE(session->SessionHandle, 0) << message;
    session->SessionName = "S1";
    // The interface comes from the test description, not from the server, so no structure request
    // reaches the peer.
    session->Iface = ReadInterface(test::Description(def));
    return session;
  }

  // The peer's answers to opening a table (the block's reference value is its handle) and
  // closing it.
  void ScriptTable(const TableBlock& rows) {
    // First the open answer, carrying the rows and the table handle given to TableBlock, then the
    // answer to the close. The session closes each reference table before opening the next one.
    const std::string block = rows.Bytes();
    peer_.Reply(0, ResultBlock(block));
    peer_.Reply(0);
  }

  // Names of the tables opened and handles closed, in request order ("open NAME 'params'",
  // "close N", "logoff"), after the logon.
  std::vector<std::string> Requests() {
    std::vector<std::string> out;
    const auto frames = peer_.Requests();
    // Starts at 1 to skip the logon frame.
    for (std::size_t i = 1; i < frames.size(); ++i) {
      const Bytes& body = frames[i].body;
      // Each text in an open request is a 4-byte length in host byte order followed by that many
      // bytes.
      const auto text_at = [&body](std::size_t at) {
        int32_t n = 0;
        std::memcpy(&n, body.data() + at, 4);
        return std::string(body.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           body.begin() + static_cast<std::ptrdiff_t>(at + 4 + static_cast<std::size_t>(n)));
      };
      switch (frames[i].type_word) {
        case 4: {
          const std::string name = text_at(0);
          // The parameters follow the name, so they start 4 + name length bytes in.
          const std::string params = text_at(4 + name.size());
          // The final byte of the open request is appended as a number: 1 for the reference loads
          // below, 0 for the keep-alive and lost-connection opens.
          out.push_back("open " + name + " '" + params + "' " + std::to_string(body.back()));
          break;
        }
        case 5: {
          int32_t table = 0;
          std::memcpy(&table, body.data(), 4);
          out.push_back("close " + std::to_string(table));
          break;
        }
        case 10: out.push_back("logoff"); break;
        // Unknown request types appear as numbers, so an unexpected request makes the comparison
        // fail visibly.
        default: out.push_back("type " + std::to_string(frames[i].type_word));
      }
    }
    return out;
  }

  grx::testing::TempDir dir_;
  grx::testing::ScopedEnv log_dir_;
  // Declared before api_ so the peer is listening before anything can connect.
  grx::testing::ScriptedPeer peer_;
  GRXApi api_;
  TRecordingHost host_;
};

// A market whose securities take their decimals from their type.
test::IfaceDef TypedMarket() {
  // Each SECURITIES row is 28 characters: board 4, code 12, short name 10, type id 2. A security's
  // key is board plus code, 16 characters.
  return {.name = "FO",
          .tables = {{.name = "FOSECTYPES",
                      .outputs = {{.name = "FOSECTYPEID", .size = 2, .attrs = 0x01},
                                  {.name = "DECIMALS", .size = 2, .type = ftInteger}}},
                     {.name = "SECURITIES",
                      .inputs = {{.name = "BOARD", .size = 4}},
                      .outputs = {{.name = "SECBOARD", .size = 4, .attrs = 0x01},
                                  {.name = "SECCODE", .size = 12, .attrs = 0x03},
                                  {.name = "SHORTNAME", .size = 10},
                                  {.name = "FOSECTYPEID", .size = 2}}}}};
}

TEST_F(GRXConnectTest, SecuritiesTakeDecimalsFromTheirType) {
  auto session = Connect(TypedMarket());
  // "F1 2" splits into type id "F1" and DECIMALS " 2", so type F1 gives 2 decimals and F2 gives 4.
  ScriptTable(TableBlock(21).Row("F1 2").Row("F2 4"));
  ScriptTable(TableBlock(22)
                      .Row("TQBR" "SBER        " "Sberbank  " "F1")
                      .Row("SMAL" "SBER        " "Sber small" "F2")
                      .Row("TQBR" "GAZP        " "          " "F2"));
  session->LoadSecurities();

  // FOSECTYPES has no inputs, so it is opened with empty parameters. The 4-character BOARD input
  // of SECURITIES goes out as four spaces.
  EXPECT_EQ(Requests(), (std::vector<std::string>{"open FOSECTYPES '' 1", "close 21", "open SECURITIES '    ' 1",
                                                  "close 22"}));
  EXPECT_EQ(session->Securities.Count(), 3);
  const TSecProp* sber = session->Securities.Find("tqbrsber        ");  // keys ignore letter case
  ASSERT_NE(sber, nullptr);
  // The padded "Sberbank  " is trimmed.
  EXPECT_EQ(sber->Name, "Sberbank");
  EXPECT_EQ(sber->Decimals, 2);
  EXPECT_EQ(session->Securities.Find("SMALSBER        ")->Decimals, 4);
  const TSecProp* gazp = session->Securities.Find("TQBRGAZP        ");
  // A blank short name falls back to the 16-character key, trailing spaces included.
  EXPECT_EQ(gazp->Name, "TQBRGAZP        ");  // no short name: filed under its key
  EXPECT_EQ(gazp->Decimals, 4);
  // Rows are stored in key order, so SMAL comes before TQBR and names the code.
  EXPECT_EQ(session->SecNames.Find("SBER        ")->Name, "Sber small");
  EXPECT_TRUE(host_.reports.empty());

  // Session end: logoff, no report.
  peer_.Reply(0);
  // Destroying the session sends the logoff whose reply was queued just above.
  session.reset();
  EXPECT_EQ(Requests().back(), "logoff");
  EXPECT_TRUE(host_.reports.empty());
  // On destruction the session clears the status line.
  EXPECT_EQ(host_.status.back(), std::nullopt);
}

TEST_F(GRXConnectTest, SecuritiesWithoutUsableDecimalsStopTheLoading) {
  struct Case {
    std::string name;
    std::vector<FieldDef> outputs;
    bool with_types;      // the interface has FOSECTYPES
    std::string rows;     // one SECURITIES row
    std::string message;  // the error
  };
  const std::vector<FieldDef> typed = {{.name = "SECBOARD", .size = 4}, {.name = "SECCODE", .size = 4},
                                       {.name = "SECNAME", .size = 4}, {.name = "FOSECTYPEID", .size = 2}};
  // Each case fails at a different point. The first has neither FOSECTYPEID nor DECIMALS. The
  // second has a type id but no FOSECTYPES table. In the third, the types row "F12" defines only
  // F1 (decimals 2), so XX is unknown. In the fourth, DECIMALS holds " x", which is not a number.
  const Case cases[] = {
      {"no decimals at all", {{.name = "SECBOARD", .size = 4}, {.name = "SECCODE", .size = 4}, {.name = "SHORTNAME", .size = 4}},
       false, "TQBRSBERSber", "Can't find mandatory field FOSECTYPEID in SECURITIES table"},
      {"no types table", typed, false, "TQBRSBERSberF1", std::string(kNoDecimalsSource)},
      {"unknown type", typed, true, "TQBRSBERSberXX", "Invalid FO security type: 'XX'"},
      {"bad decimals", {{.name = "SECBOARD", .size = 4}, {.name = "SECCODE", .size = 4}, {.name = "SECNAME", .size = 4},
                        {.name = "DECIMALS", .size = 2}},
       false, "TQBRSBERSber x", "Invalid DECIMALS value ' x' in SECURITIES table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This interface has no name, and FOSECTYPES, when present, comes after SECURITIES.
    test::IfaceDef def{.tables = {{.name = "SECURITIES", .outputs = c.outputs}}};
    if (c.with_types)
      def.tables.push_back({.name = "FOSECTYPES", .outputs = {{.name = "FOSECTYPEID", .size = 2},
                                                              {.name = "DECIMALS", .size = 1}}});
    auto session = Connect(def);
    // The types table is loaded before SECURITIES, so its replies are queued first.
    if (c.with_types) ScriptTable(TableBlock(30).Row("F12"));
    ScriptTable(TableBlock(31).Row(c.rows));
    try {
      session->LoadSecurities();
      ADD_FAILURE() << "no error";
    } catch (const EReferenceError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    // SECURITIES is opened and closed even when the loading throws, including when the column
    // check fails.
    EXPECT_EQ(Requests().back(), "close 31");  // closed in every case
    EXPECT_EQ(session->Securities.Count(), 0);
    // This reply answers the logoff sent when the session goes out of scope at the end of the
    // iteration.
    peer_.Reply(0);
  }
}

// Rows filed before the failing row are not removed when the error is thrown.
TEST_F(GRXConnectTest, SecuritiesFiledBeforeAnUnknownTypeStay) {
  auto session = Connect(TypedMarket());
  ScriptTable(TableBlock(21).Row("F1 2"));
  ScriptTable(TableBlock(22).Row("AAAA" "SBER        " "Sberbank  " "F1").Row("BBBB" "GAZP        " "Gazprom   " "F9"));
  EXPECT_THROW(session->LoadSecurities(), EReferenceError);
  EXPECT_EQ(session->Securities.Count(), 1);
  EXPECT_NE(session->Securities.Find("AAAASBER        "), nullptr);
  peer_.Reply(0);
}

// A market without FOSECTYPES whose reference tables use the fallback column names, and a
// trades table that shows names and decimals from them.
test::IfaceDef PlainMarket() {
  return {.name = "EQ",
          .tables = {{.name = "SECURITIES",
                      .outputs = {{.name = "SECBOARD", .size = 4}, {.name = "SECCODE", .size = 12},
                                  {.name = "SECNAME", .size = 10}, {.name = "DECIMALS", .size = 1, .type = ftInteger}}},
                     {.name = "FIRMS", .outputs = {{.name = "ID", .size = 5}, {.name = "NAME", .size = 10}}},
                     {.name = "USERS",
                      .outputs = {{.name = "USERID", .size = 6}, {.name = "FIRMID", .size = 5}, {.name = "USERNAME", .size = 8}}},
                     {.name = "BOARDS", .outputs = {{.name = "BOARDID", .size = 4}, {.name = "BOARDNAME", .size = 8}}},
                     {.name = "TRADES",
                      .outputs = {{.name = "TRADENO", .size = 3, .attrs = 0x01},
                                  {.name = "SECBOARD", .size = 4},
                                  {.name = "SECCODE", .size = 12, .attrs = 0x02},
                                  {.name = "PRICE", .size = 8, .type = ftFloat},
                                  {.name = "USERID", .size = 6},
                                  {.name = "FIRMID", .size = 5}}}}};
}

TEST_F(GRXConnectTest, ReferenceDataNamesTheCellsOfATradesTable) {
  auto session = Connect(PlainMarket());
  // LoadSecurities opens SECURITIES, and LoadFirmsUsersBoards then opens FIRMS, USERS and BOARDS
  // in that order. The handles 1 to 4 and the scripted replies must follow the same order.
  ScriptTable(TableBlock(1)
                     .Row("TQBR" "SBER        " "Sberbank  " "2")
                     .Row("TQBR" "SBER        " "Duplicate " "5")  // the same key again: the first stays
                     .Row("SPBX" "AAPL        " "Apple     " "4"));
  ScriptTable(TableBlock(2).Row("MC001Broker One"));
  // USERS rows are USERID 6, FIRMID 5 and USERNAME 8 characters. MC999 is not among the firms.
  ScriptTable(TableBlock(3).Row("TRD001MC001Ivanov  ").Row("TRD002MC999Petrov  "));
  ScriptTable(TableBlock(4).Row("TQBRMain    "));
  session->LoadSecurities();
  session->LoadFirmsUsersBoards();
  EXPECT_TRUE(host_.reports.empty());
  EXPECT_EQ(session->Securities.Find("TQBRSBER        ")->Decimals, 2);
  EXPECT_EQ(session->Securities.Find("TQBRSBER        ")->Name, "Sberbank");
  // A user whose firm is unknown is still filed, with an empty firm name.
  EXPECT_EQ(session->Users.Find("TRD002")->FirmName, "");  // its firm is unknown
  EXPECT_EQ(session->Users.Find("TRD001")->FirmCode, "MC001");

  const TVornaMessage& trades = *session->Iface->Tables().FindItem("TRADES");
  // The rows get the securities list so that RowDecimals can give each row the decimals of its
  // security.
  TRowList rows(trades, &session->Securities);
  // Each row is TRADENO 3, SECBOARD 4, SECCODE 12, PRICE 8, USERID 6 and FIRMID 5 characters.
  const std::string block = TableBlock(9)
                                .Row("001" "TQBR" "SBER        " "00012345" "TRD001" "MC001")
                                .Row("002" "SPBX" "AAPL        " "00012345" "TRD002" "MC999")
                                .Bytes();
  TBlockReader reader(block, "trades");
  rows.ApplyBlock(reader);
  const TRegionalSettings settings;
  const auto cell = [&](std::size_t row, int field, TIdViewMode mode) {
    return FormatCell(rows.Value(row, field), trades.OutputFields().Items(field), rows.RowDecimals(row), mode,
                      session->Caches(), settings);
  };
  // Field 1 is the board, shown by its trimmed name from BOARDS.
  EXPECT_EQ(cell(0, 1, TIdViewMode::kNames), "Main");
  EXPECT_EQ(cell(0, 2, TIdViewMode::kNames), "Sberbank");
  // The same PRICE text "00012345" reads as 123.45 under SBER's 2 decimals and as 1.2345 under
  // AAPL's 4 decimals on row 1.
  EXPECT_EQ(cell(0, 3, TIdViewMode::kNames), "123.45");
  // A user is shown as user name, a comma, then the firm name.
  EXPECT_EQ(cell(0, 4, TIdViewMode::kNames), "Ivanov, Broker One");
  EXPECT_EQ(cell(0, 5, TIdViewMode::kIdentifiersAndNames), "MC001 (Broker One)");
  EXPECT_EQ(cell(1, 3, TIdViewMode::kNames), "1.2345");
  // With the firm unknown, the text after the comma stays empty.
  EXPECT_EQ(cell(1, 4, TIdViewMode::kNames), "Petrov, ");
  EXPECT_EQ(cell(1, 5, TIdViewMode::kNames), "MC999");  // unknown firm: the code
  // Reply for the logoff when the session is destroyed.
  peer_.Reply(0);
}

TEST_F(GRXConnectTest, MissingTablesWarnAndFailedOpensAreReported) {
  auto session = Connect({.tables = {{.name = "FIRMS", .outputs = {{.name = "FIRMID", .size = 2}, {.name = "FIRMNAME", .size = 2}}}}});
  // The refusal reaches the report as code -8 with the server's text and no operation name, as the
  // expectation below builds it.
  peer_.ReplyText(5, "no rights");  // the server refuses FIRMS
  session->LoadFirmsUsersBoards();
  // SECURITIES is not in this interface, so it only produces a warning. Code -8 counts as usable,
  // so the session is not broken.
  session->LoadSecurities();
  ASSERT_EQ(host_.reports.size(), 1u);
  EXPECT_EQ(host_.reports[0].Caption, "Error");
  EXPECT_EQ(host_.reports[0].Text, ReportError(api_, "", -8, "no rights", "").Text);  // -8: no operation shown
  EXPECT_EQ(host_.reports[0].Icon, TReportIcon::kError);
  EXPECT_FALSE(session->Broken);
  // Missing tables produce warnings in load order. FIRMS gets none because its open was attempted
  // and reported.
  EXPECT_EQ(host_.status, (std::vector<std::optional<std::string>>{"Warning: Can't find USERS tables",
                                                                   "Warning: Can't find BOARDS tables",
                                                                   "Warning: Can't find SECURITIES tables"}));
  // A failed open is not followed by a close.
  EXPECT_EQ(Requests(), std::vector<std::string>{"open FIRMS '' 1"});
  EXPECT_EQ(session->Firms.Count(), 0);
  peer_.Reply(0);
}

TEST_F(GRXConnectTest, ALostConnectionBreaksTheSessionAndStopsFurtherLoading) {
  // With RETRIES=0 the library gives up at once after the peer closes. Here the open request ends
  // in 0 rather than the 1 of the reference loads above.
  auto session = Connect(PlainMarket(), "RETRIES=0");
  session->CompleteRefs = false;
  peer_.Close();
  session->LoadSecurities();
  session->LoadFirmsUsersBoards();
  EXPECT_TRUE(session->Broken);
  // Turning broken redraws the selector once.
  EXPECT_EQ(host_.redraws, 1);
  ASSERT_EQ(host_.reports.size(), 1u);
  // The report names the failing call and its table.
  EXPECT_NE(host_.reports[0].Text.find("[GRXOpenTable(SECURITIES)]"), std::string::npos);
  // The peer still recorded the open request that failed.
  EXPECT_EQ(Requests(), std::vector<std::string>{"open SECURITIES '' 0"});
  EXPECT_EQ(host_.status.size(), 3u);  // FIRMS, USERS, BOARDS: not loaded from a broken session
  // A broken session ends without a report of its failing logoff.
  session.reset();
  // The failing logoff of a broken session adds no report.
  EXPECT_EQ(host_.reports.size(), 1u);
}

TEST_F(GRXConnectTest, SysTimeTableIsOpenedAndClosedWithTheSession) {
  // Only "systime" is opened, not QXSYSTIME. The list test below opens an upper-case "SYSTIME", so
  // the name is matched without regard to letter case.
  auto session = Connect({.tables = {{.name = "QXSYSTIME"}, {.name = "systime"}}});
  peer_.Reply(0, ResultBlock(TableBlock(77).Bytes()));
  session->OpenSysTime();
  // The block's handle 77 becomes SysTimeTable.
  EXPECT_EQ(session->SysTimeTable, 77);
  peer_.Reply(0);  // close
  peer_.Reply(0);  // logoff
  // Destroying the session closes the table before logging off.
  session.reset();
  EXPECT_EQ(Requests(), (std::vector<std::string>{"open systime '' 0", "close 77", "logoff"}));

  auto without = Connect({.tables = {{.name = "TRADES"}}});
  without->OpenSysTime();
  // Without such a table no open is sent and the handle stays -1.
  EXPECT_EQ(without->SysTimeTable, -1);
  peer_.Reply(0);
}

TEST_F(GRXConnectTest, FailedDisconnectOfAUsableSessionIsReported) {
  // No logon took place. Handle 99 is unknown to the library, so the destructor's GRXDisconnect
  // fails with -4. It is reported with the session name as caption and the call name as operation.
  auto session = std::make_unique<TGRXConnect>(api_, host_);
  session->SessionHandle = 99;  // no such session in the library
  session->SessionName = "S9";
  session.reset();
  ASSERT_EQ(host_.reports.size(), 1u);
  EXPECT_EQ(host_.reports[0], ReportError(api_, "S9", -4, "", "GRXDisconnect"));
}

TEST_F(GRXConnectTest, SessionListOpensTheKeepAliveTableAndEndsSessionsInOrder) {
  // Two logon replies, one for each GRXConnect below.
  peer_.Reply(0);
  peer_.Reply(0);
  char message[GRX_MESSAGE_BUFFER_SIZE] = {};
  const std::string params = "HOST=" + peer_.HostPort() + "\nSERVICE=qx\nSYNCTIME=0\n";
  const int32_t first = GRXConnect(params.c_str(), message);
  const int32_t second = GRXConnect(params.c_str(), message);
  ASSERT_GE(second, 0) << message;
  {
    TGRXConnectList sessions(api_, host_);
    // Adding a logged-on session opens its keep-alive table at once, so this reply must be queued
    // before Add.
    peer_.Reply(0, ResultBlock(TableBlock(5).Bytes()));
    TGRXConnect& logged_on = sessions.Add(first, ReadInterface(test::Description({.tables = {{.name = "SYSTIME"}}})), "A");
    TGRXConnect& soft = sessions.Add(second, nullptr, "B");  // not logged on: no keep-alive table
    EXPECT_EQ(logged_on.SysTimeTable, 5);
    EXPECT_EQ(soft.SysTimeTable, -1);
    EXPECT_EQ(sessions.Count(), 2);
    EXPECT_EQ(&sessions.Items(1), &soft);
    // The temporary session is not in the list, so Remove returns nullptr. The frame count of six
    // below shows that the temporary sent nothing.
    EXPECT_EQ(sessions.Remove(TGRXConnect(api_, host_)), nullptr);
    // These replies answer the list's destruction: the keep-alive close, then the logoffs of A and
    // B.
    peer_.Reply(0);  // close of the keep-alive table
    peer_.Reply(0);  // logoff of A
    peer_.Reply(0);  // logoff of B
  }
  const auto frames = peer_.Requests();
  // Two logons, one open, one close and two logoffs.
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_EQ(frames[2].type_word, 4u);  // open SYSTIME
  EXPECT_EQ(frames[3].type_word, 5u);  // close it
  EXPECT_EQ(frames[4].type_word, 10u);
  // Sessions end in the order they were added.
  EXPECT_EQ(frames[4].connection, 1);  // A first
  EXPECT_EQ(frames[5].connection, 2);
  EXPECT_TRUE(host_.reports.empty());
}

// Gives status 0 for handle 5 and 1 for any other handle. The by_status verdicts below depend on
// this.
int32_t StatusOfHandle(int32_t handle) { return handle == 5 ? 0 : 1; }

class TStatusModule : public TLoadedModule {
 public:
  // Only GRXConnectionStatus resolves; any other symbol comes back as nullptr.
  void* Symbol(const char* name) override {
    return std::string(name) == "GRXConnectionStatus" ? reinterpret_cast<void*>(&StatusOfHandle) : nullptr;
  }
};

TEST(CheckConnectionTest, VerdictByCodeOrByTheLibrarysStatus) {
  GRXApi by_code(InProcessExports(), nullptr);
  TRecordingHost host;
  // Without a status export the code alone decides: 0, 5, -8 and -18 are usable, while -7, -19,
  // -15 and -34 mark the session broken.
  const std::pair<int32_t, bool> cases[] = {{0, true},   {5, true},    {-8, true},  {-18, true},
                                            {-7, false}, {-19, false}, {-15, false}, {-34, false}};
  for (const auto& [code, usable] : cases) {
    TGRXConnect session(by_code, host);
    EXPECT_EQ(session.CheckConnection(code), usable) << code;
    EXPECT_EQ(session.Broken, !usable) << code;
  }
  // One redraw for each of the four unusable codes.
  EXPECT_EQ(host.redraws, 4);

  // With a module that exports GRXConnectionStatus, the library's status for the handle decides
  // instead of the code.
  GRXApi by_status(InProcessExports(), [] { return std::make_unique<TStatusModule>(); });
  TGRXConnect intact(by_status, host);
  intact.SessionHandle = 5;
  EXPECT_TRUE(intact.CheckConnection(-7));  // the library says the connection is intact
  intact.SessionHandle = -1;                // nothing to disconnect at the end
  TGRXConnect gone(by_status, host);
  gone.SessionHandle = 6;
  // Code 0 would be usable by itself, but status 1 for handle 6 breaks the session.
  EXPECT_FALSE(gone.CheckConnection(0));
  EXPECT_TRUE(gone.Broken);
  // Handle -1 keeps the destructor from attempting a disconnect that would be reported.
  gone.SessionHandle = -1;
}

}  // namespace
}  // namespace qx
