/*
 * Sorts a field into the reference kind whose names its codes take, testing the rules in a fixed
 * order so that the first match decides.
 */
#include "model/ref_kind.h"

#include <string>

#include "model/text_case.h"

namespace qx {

TRefKind DeriveRefKind(std::string_view field_name, bool is_sec_code, std::string_view message_name,
                       bool message_has_flag_output) {
  // Tested before any name rule, so a security-code field named "SECBOARD" in "ORDERS" yields
  // rkSecurity, not rkBoard.
  if (is_sec_code && !EqualsIgnoreCase(message_name, "SECS") && !EqualsIgnoreCase(message_name, "SECURITIES"))
    return rkSecurity;
  if (EqualsIgnoreCase(field_name, "SECBOARD")) return rkBoard;
  const std::string upper = UpperCase1251(field_name);
  // The name is upper-cased once so that the substring tests ignore letter case; "BuyUserId"
  // matches "USERID".
  const auto contains = [&upper](std::string_view part) { return upper.find(part) != std::string::npos; };
  if ((contains("USERID") || contains("FROMUSER")) && !EqualsIgnoreCase(message_name, "USERS")) return rkUser;
  if (contains("FIRMID") && !EqualsIgnoreCase(message_name, "FIRMS")) return rkFirm;
  if (EqualsIgnoreCase(field_name, "ID") && message_has_flag_output) return rkUserOrFirm;
  return rkNone;
}

}  // namespace qx
