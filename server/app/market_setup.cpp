/*
 * Builds the market the server starts with. LoadServerMarket begins with the embedded demo
 * market's JSON, replaces it with the market file if one is named, loads it and rejects any
 * malformed hash in it, and then lays the password file's lines over the result, so the file wins
 * for a user named in both. File read failures and bad password lines throw std::runtime_error.
 */
#include "app/market_setup.h"

#include <sstream>
#include <stdexcept>

#include "market/market_loader.h"
#include "os/data_files.h"
#include "security/password_hash.h"

namespace qx {

void ApplyPasswordLines(Market& market, const std::string& text) {
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Strips a trailing carriage return so CRLF files parse the same way.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    // Skipped lines still count, so error messages give the file's own line numbers.
    if (first == std::string::npos || line[first] == '#') continue;
    std::istringstream fields(line);
    std::string user, hash, extra;
    fields >> user >> hash >> extra;
    // Exactly two fields are allowed: a missing hash or any third field fails.
    if (hash.empty() || !extra.empty())
      throw std::runtime_error("password line " + std::to_string(number) + ": expected \"USERID HASH\"");
    if (!IsWellFormedPasswordHash(hash))
      throw std::runtime_error("password line " + std::to_string(number) + ": not a hash made by --hash-password");
    // Unknown users fail instead of adding a user.
    if (!market.FindUser(user))
      throw std::runtime_error("password line " + std::to_string(number) + ": " + user + " is not a user of the market");
    market.SetPasswordHash(user, hash);
  }
}

std::shared_ptr<Market> LoadServerMarket(const std::string& market_file, const std::string& passwords_file) {
  std::string json(EmbeddedDemoMarket());
  std::string error;
  if (!market_file.empty()) {
    auto text = ReadWholeFile(market_file, error);
    if (!text) throw std::runtime_error(error);
    json = std::move(*text);
  }
  MarketDefinition definition = LoadMarket(json);
  for (const auto& [user, hash] : definition.password_hashes)
    if (!IsWellFormedPasswordHash(hash)) throw EMarketError("credentials: the hash of " + user + " is malformed");
  auto market = std::make_shared<Market>(std::move(definition));
  if (!passwords_file.empty()) {
    auto text = ReadWholeFile(passwords_file, error);
    if (!text) throw std::runtime_error(error);
    ApplyPasswordLines(*market, *text);
  }
  return market;
}

}  // namespace qx
