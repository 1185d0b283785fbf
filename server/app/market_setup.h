// The market a server starts with: the built-in demo market or a market file, with the
// password hashes of a password file laid over the ones in the market file.
//
// Pure functions apart from reading the named files; thread-safe.
#pragma once

#include <memory>
#include <string>

#include "market/market.h"

namespace qx {

// Throws EMarketError (market) or std::runtime_error (files, password lines) with a text for
// the operator.
std::shared_ptr<Market> LoadServerMarket(const std::string& market_file, const std::string& passwords_file);

// Applies "USERID HASH" lines ('#' starts a comment) to a market.
void ApplyPasswordLines(Market& market, const std::string& text);

}  // namespace qx
