/*
 * Reads the provider's store name and picks a key profile from the registry. ChooseProfile reads
 * Count and the optional CurSel through ReadInteger, lists the numbered subkeys, and returns the
 * first one whose name or number matches. ParseInteger is the one strict parser for both the
 * values and the subkey names.
 */
#include "crypto/profile_registry.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "crypto/validata_provider.h"
#include "platform/ini_file.h"

namespace grx {

namespace {

constexpr char kStoreKey[] = "HKEY_CURRENT_USER\\Software\\PELMAR\\zpki\\store\\2";
constexpr char kProfilesKey[] = "HKEY_CURRENT_USER\\Software\\PELMAR\\zpki\\Profiles";

std::optional<int> ParseInteger(const std::string& text) {
  int value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // A leading '+' is skipped by hand because from_chars does not accept it; "+" alone leaves an
  // empty range and fails below.
  if (begin != end && *begin == '+') ++begin;
  const auto [stop, error] = std::from_chars(begin, end, value);
  // Trailing characters or an out-of-range number make the whole text invalid, so "12a" and
  // "99999999999" both give nullopt.
  if (error != std::errc() || stop != end || begin == end) return std::nullopt;
  return value;
}

int ReadInteger(const platform::Registry& registry, const char* key, const char* name) {
  const auto text = registry.ReadValue(key, name);
  const auto value = text ? ParseInteger(*text) : std::nullopt;
  // A missing value and a non-integer one raise the same error.
  if (!value) throw ERegistryValueError(std::string("Invalid data type for '") + name + "'");
  return *value;
}

}  // namespace

std::optional<std::string> ReadStoreName(const platform::Registry& registry) {
  if (!registry.KeyExists(kStoreKey)) return std::nullopt;
  // An existing key with no name value gives an empty name rather than nullopt.
  return registry.ReadValue(kStoreKey, "name").value_or("");
}

std::optional<ChosenProfile> ChooseProfile(const platform::Registry& registry, const std::string& requested) {
  if (!registry.KeyExists(kProfilesKey)) return std::nullopt;
  const int count = ReadInteger(registry, kProfilesKey, "Count");
  // CurSel is -1 when absent, which no subkey number can equal, so an empty request can then match
  // only a profile whose name is empty.
  const int current = registry.ReadValue(kProfilesKey, "CurSel") ? ReadInteger(registry, kProfilesKey, "CurSel") : -1;
  // The subkeys "0" .. Count-1 that exist, in number order; walking the list of subkeys
  // instead of every number keeps a huge Count from costing a file read per number.
  std::vector<int> numbers;
  for (const auto& subkey : registry.ListSubkeys(kProfilesKey)) {
    const auto n = ParseInteger(subkey);
    // The round trip through to_string rejects spellings such as "01" or "+1", so each number
    // comes from one subkey spelling. A Count of zero or below keeps the list empty.
    if (n && *n >= 0 && *n < count && std::to_string(*n) == subkey) numbers.push_back(*n);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  for (const int n : numbers) {
    const std::string key = std::string(kProfilesKey) + "\\" + std::to_string(n);
    const std::string name = registry.ReadValue(key, "ProfileName").value_or("");
    // A profile with an empty name also matches an empty request through the name test, and the
    // lowest such number wins even when CurSel points elsewhere.
    if ((requested.empty() && n == current) || platform::SameName1251(name, requested)) {
      std::string base = registry.ReadValue(key, "BasePath").value_or("");
      // An empty BasePath becomes "/".
      if (base.empty() || base.back() != '/') base += '/';
      return ChosenProfile{name, base};
    }
  }
  return std::nullopt;
}

}  // namespace grx
