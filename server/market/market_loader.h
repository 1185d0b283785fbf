// Loading a market file: JSON (UTF-8) into a checked MarketDefinition (Windows-1251). The
// format is described in docs/qxserver.md. Every fault names the place it was found, so an
// operator can fix the file without reading code.
//
// Pure functions; thread-safe.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "market/market_definition.h"

namespace qx {

class EMarketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws EMarketError for malformed JSON and for every rule of the format that is broken.
MarketDefinition LoadMarket(std::string_view json_text);

// The demo market compiled into the server (the bytes of server/markets/demo.json).
std::string_view EmbeddedDemoMarket();

}  // namespace qx
