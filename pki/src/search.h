// The search record of VCERT_FindCert (216 bytes, layout in docs/zpki1.md) and the matching of
// certificates against it. Thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "profile.h"

namespace zpki {

struct Search {
  uint8_t kind = 0;  // VCERT_SEARCH_ bits
  uint32_t mask = 0; // bit n: criterion type n given
  std::string subject;       // type 1
  std::string serial;        // type 0
  std::string common_name;   // type 2
  std::string key_id;        // type 18
  std::string email;         // type 3
  std::string organization;  // type 4
  std::string fingerprint;   // type 15
  std::vector<std::string> issuers;  // type 10, any of them
};

// Reads a search record; its texts must lie in live library blocks. Throws
// Failure(VCERT_E_INVALID_ARG).
Search ReadSearch(const uint8_t* record);

// A certificate that the search picks, and where it comes from.
struct Found {
  X509* cert;
  bool own;
  uint32_t index;
};

std::vector<Found> RunSearch(const Profile& profile, const Search& search, int64_t now);

}  // namespace zpki
