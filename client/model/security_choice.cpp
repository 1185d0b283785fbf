/*
 * Builds the sorted "name - board" list of the securities cache and finds the entry that matches a
 * board and a proposed code.
 */
#include "model/security_choice.h"

#include <algorithm>

#include "model/base_routines.h"
#include "model/text_case.h"

namespace qx {

std::vector<TSecurityItem> SecurityItems(const TSecProps& securities) {
  std::vector<TSecurityItem> items;
  securities.ForEach([&items](const std::string&, const TSecProp& security) {
    items.push_back({security.Name + " - " + BoardOfKey(security.Key), &security});
  });
  // ForEach walks the cache in code order, so the stable sort leaves entries with equal texts in
  // that order.
  std::stable_sort(items.begin(), items.end(), [](const TSecurityItem& a, const TSecurityItem& b) {
    return CompareIgnoreCase(a.Text, b.Text) < 0;
  });
  return items;
}

int FindSecurityItem(const std::vector<TSecurityItem>& items, std::optional<std::string_view> previous_text,
                     std::string_view proposed) {
  // A previous text of 6 characters keeps its first 4, and one of 2 is padded to 4, before the
  // proposed code is appended.
  std::string wanted = previous_text ? FixedWidth(*previous_text, kBoardCodeWidth) : std::string();
  wanted += TrimControls(proposed);
  for (std::size_t i = 0; i < items.size(); ++i)
    if (TrimControls(items[i].Security->Key) == wanted) return static_cast<int>(i);
  return -1;
}

std::string BoardOfKey(std::string_view key) { return std::string(key.substr(0, kBoardCodeWidth)); }

std::string SecCodeOfKey(std::string_view key) {
  // A key of 4 characters or fewer has no code, and a tail shorter than 12 yields what is there.
  return key.size() <= kBoardCodeWidth ? std::string() : std::string(key.substr(kBoardCodeWidth, kSecCodeWidth));
}

}  // namespace qx
