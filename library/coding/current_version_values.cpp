#include "coding/current_version_values.h"

#include <optional>

#include "platform/ini_file.h"  // SameName1251
#include "platform/machine_facts.h"

namespace grx::machine {

namespace {

// A value counts only when it fits the read buffer with its terminating zero.
std::optional<std::string> Fitting(std::optional<std::string> value) {
  // For example, 260 characters need 261 bytes and fit; 261 characters count as absent, and the
  // next candidate is tried.
  if (value && value->size() + 1 > kValueBufferBytes) return std::nullopt;
  return value;
}

std::optional<std::string> StandInFor(const CurrentVersionStandIns& stand_ins, const char* name) {
  using platform::SameName1251;
  if (name == nullptr) return std::nullopt;
  // Both names map to the same field, so either gives the product name.
  if (SameName1251(name, "Version") || SameName1251(name, "ProductName")) return stand_ins.product_name;
  if (SameName1251(name, "RegisteredOwner")) return stand_ins.registered_owner;
  if (SameName1251(name, "RegisteredOrganization")) return stand_ins.registered_organization;
  return std::nullopt;
}

}  // namespace

CurrentVersionStandIns ThisMachineStandIns() {
  return {platform::OsPrettyName(), platform::AccountFullName(), std::string()};
}

std::string ReadCurrentVersionValue(const platform::Registry& registry, OsPlatform platform, const char* name,
                                    const char* alternate, const CurrentVersionStandIns& stand_ins) {
  if (name == nullptr) return {};
  const std::string_view key = CurrentVersionKey(platform);
  for (const char* candidate : {name, alternate}) {
    if (candidate == nullptr) continue;
    if (auto value = Fitting(registry.ReadValue(key, candidate))) return std::move(*value);
  }
  for (const char* candidate : {name, alternate}) {
    if (auto value = Fitting(StandInFor(stand_ins, candidate))) return std::move(*value);
  }
  return {};
}

}  // namespace grx::machine
