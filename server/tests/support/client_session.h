// A session of the client library (its exports, in-process) against a qxserver, for tests:
// parameter strings, calls that fail the test when they fail, results decoded with
// table_reader.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/table_reader.h"

namespace qx::testing {

// Parameter strings. SYNCTIME=0: tests never touch the machine's clock.
std::string PlainParams(uint16_t port, const std::string& extra = "");
std::string AccessPointParams(uint16_t port, const std::string& user, const std::string& password,
                              const std::string& extra = "");

// The 94 characters of an ORDER of the demo market.
struct OrderFields {
  std::string account = "L01-00000F00";
  char side = 'B';
  char type = 'L';         // L limit, M market
  char split = 'S';
  char cancel_rest = ' ';  // W: withdraw what is left
  std::string board = "PEQB";
  std::string code = "REESR";
  int64_t price = 0;       // smallest units
  int64_t hidden = 0;
  int64_t quantity = 1;
  std::string broker_ref;
  std::string ext_ref;
};
std::string OrderParams(const OrderFields& order);

class ClientSession {
 public:
  // Connects; the test fails when the connection is refused.
  explicit ClientSession(const std::string& params);
  ~ClientSession();
  ClientSession(const ClientSession&) = delete;
  ClientSession& operator=(const ClientSession&) = delete;

  // GRXConnect without assertions: the handle or the code, and the message.
  static std::pair<int32_t, std::string> TryConnect(const std::string& params);

  int32_t Handle() const { return handle_; }

  InterfaceInfo Structure();
  // The table handle and the rows of the open reply.
  std::pair<int32_t, TableBlock> Open(const std::string& table, const std::string& params = "", int32_t complete = 1);
  // Refresh of these (table handle, reference value) pairs.
  std::vector<TableBlock> Refresh(const std::vector<std::pair<int32_t, int32_t>>& tables);
  // GRXExecTrans: the code and the message.
  std::pair<int32_t, std::string> Exec(const std::string& name, const std::string& params);
  // Disconnects now (logoff) and gives GRXDisconnect's result (-4 when already disconnected);
  // the destructor then does nothing.
  int32_t Disconnect();

 private:
  int32_t handle_ = -1;
};

// The bytes of a result block (after its count).
std::vector<uint8_t> ResultBytes(const void* block);

}  // namespace qx::testing
