/*
 * Builds parameter strings for the client library and wraps its exports in a session object whose
 * handle every later call passes on. Result blocks start with a 4-byte count, which ResultBytes
 * strips before the table_reader parsers see the bytes. Structure, Open and Refresh throw when the
 * library fails. Exec and TryConnect give back the code and message for the test to judge. The
 * destructor disconnects unless Disconnect already has.
 */
#include "support/client_session.h"

#include <gtest/gtest.h>

#include <cstring>

#include "grxlink.h"
#include "market/field_values.h"

namespace qx::testing {

// Plain sessions name the service with SERVICE=, while access-point sessions use SERVER= and carry
// a user and password.
std::string PlainParams(uint16_t port, const std::string& extra) {
  return "HOST=127.0.0.1:" + std::to_string(port) + "\nSERVICE=qx\nSYNCTIME=0\n" + extra;
}

std::string AccessPointParams(uint16_t port, const std::string& user, const std::string& password,
                              const std::string& extra) {
  return "HOST=127.0.0.1:" + std::to_string(port) + "\nSERVER=qx\nUSERID=" + user + "\nPASSWORD=" + password +
         "\nSYNCTIME=0\n" + extra;
}

// The widths add up to 12+1+1+1+1+4+12+10+10+10+20+12 = 94 characters.
std::string OrderParams(const OrderFields& o) {
  std::string out = PadRight(o.account, 12);
  out += o.side;
  out += o.type;
  out += o.split;
  out += o.cancel_rest;
  out += PadRight(o.board, 4) + PadRight(o.code, 12);
  out += FormatNumber(o.price, 10) + FormatNumber(o.hidden, 10) + FormatNumber(o.quantity, 10);
  out += PadRight(o.broker_ref, 20) + PadRight(o.ext_ref, 12);
  return out;
}

// The count is copied with memcpy in the machine's byte order, so the block need not be aligned.
std::vector<uint8_t> ResultBytes(const void* block) {
  int32_t n = 0;
  std::memcpy(&n, block, 4);
  const auto* bytes = static_cast<const uint8_t*>(block) + 4;
  return {bytes, bytes + n};
}

// The zeroed buffer turns an empty message into an empty string. The first value is the handle, or
// a negative code.
std::pair<int32_t, std::string> ClientSession::TryConnect(const std::string& params) {
  char message[256] = {};
  const int32_t h = GRXConnect(params.c_str(), message);
  return {h, message};
}

// EXPECT_GE only records the failure. A refused connection keeps its negative handle, so
// Disconnect and the destructor skip GRXDisconnect.
ClientSession::ClientSession(const std::string& params) {
  auto [h, message] = TryConnect(params);
  EXPECT_GE(h, 0) << message;
  handle_ = h;
}

ClientSession::~ClientSession() { Disconnect(); }

// Resetting to -1 makes a second call, or the later destructor, return -4 without calling the
// library.
int32_t ClientSession::Disconnect() {
  const int32_t rc = handle_ >= 0 ? GRXDisconnect(handle_) : -4;
  handle_ = -1;
  return rc;
}

InterfaceInfo ClientSession::Structure() {
  void* result = nullptr;
  const int32_t rc = GRXStructure(handle_, &result);
  if (rc != 0) throw std::runtime_error("GRXStructure gave " + std::to_string(rc));
  return ParseInterface(ResultBytes(result));
}

std::pair<int32_t, TableBlock> ClientSession::Open(const std::string& table, const std::string& params,
                                                   int32_t complete) {
  void* result = nullptr;
  const int32_t h = GRXOpenTable(handle_, table.c_str(), params.c_str(), complete, &result);
  if (h < 0)
    throw std::runtime_error("GRXOpenTable(" + table + ") gave " + std::to_string(h) +
                             (result ? ": " + std::string(reinterpret_cast<const char*>(ResultBytes(result).data()), ResultBytes(result).size()) : ""));
  const std::vector<uint8_t> bytes = ResultBytes(result);
  grx::ByteReader in(bytes);
  return {h, ParseBlock(in)};
}

// Every table is registered with its reference first. One GRXRefresh then returns all of them in a
// single block.
std::vector<TableBlock> ClientSession::Refresh(const std::vector<std::pair<int32_t, int32_t>>& tables) {
  for (const auto& [table, ref] : tables)
    if (GRXAddTable(handle_, table, ref) != 0) throw std::runtime_error("GRXAddTable failed");
  void* result = nullptr;
  const int32_t rc = GRXRefresh(handle_, &result);
  if (rc != 0) throw std::runtime_error("GRXRefresh gave " + std::to_string(rc));
  return ParseRefresh(ResultBytes(result));
}

// Refusals are returned rather than asserted, so tests can check the code and text.
std::pair<int32_t, std::string> ClientSession::Exec(const std::string& name, const std::string& params) {
  char message[256] = {};
  const int32_t rc = GRXExecTrans(handle_, name.c_str(), params.c_str(), message);
  return {rc, message};
}

}  // namespace qx::testing
