// The interface description that structure requests return: the market's enumerated types,
// tables and transactions with their fields, in the binary layout that clients parse (see
// docs/table-data.md). Captions with a description travel as "caption NUL description".
//
// Pure function; thread-safe.
#pragma once

#include <cstdint>
#include <vector>

#include "market/market_definition.h"

namespace qx {

std::vector<uint8_t> EncodeInterface(const MarketDefinition& market);

}  // namespace qx
