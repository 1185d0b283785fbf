// The security list of the input dialog's security-code fields: every security of the
// session's cache as "name - board", sorted, and which entry a proposed code selects. A
// security key is the 4-character board code followed by the 12-character security code.
// Pure functions; thread-safe while the cache does not change.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/reference_caches.h"

namespace qx {

inline constexpr std::size_t kBoardCodeWidth = 4;
inline constexpr std::size_t kSecCodeWidth = 12;

struct TSecurityItem {
  std::string Text;  // "name - board"
  const TSecProp* Security = nullptr;
};

// The list in ascending order of its texts, ignoring letter case.
std::vector<TSecurityItem> SecurityItems(const TSecProps& securities);

// The entry whose key, trimmed, equals the previous panel's text cut or padded to the board
// width followed by the trimmed proposed code (the proposed code alone without a previous
// panel); -1 when none does.
int FindSecurityItem(const std::vector<TSecurityItem>& items, std::optional<std::string_view> previous_text,
                     std::string_view proposed);

// The parts of a security key: the board (characters 1 to 4) and the code (5 to 16).
std::string BoardOfKey(std::string_view key);
std::string SecCodeOfKey(std::string_view key);

}  // namespace qx
