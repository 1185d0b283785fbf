// Which reference data names the codes of a field, by the field's name, its security-code
// flag and the message it belongs to. Pure and thread-safe.
#pragma once

#include <string_view>

#include "model/field_types.h"

namespace qx {

// The first rule that matches wins:
//   security-code field outside the securities tables ("SECS", "SECURITIES") -> rkSecurity;
//   field "SECBOARD" -> rkBoard;
//   name containing "USERID" or "FROMUSER", outside "USERS" -> rkUser;
//   name containing "FIRMID", outside "FIRMS" -> rkFirm;
//   field "ID" in a message with a flag output field -> rkUserOrFirm.
// Names compare ignoring letter case. Reference tables do not refer to themselves, so their
// own code columns stay plain.
TRefKind DeriveRefKind(std::string_view field_name, bool is_sec_code, std::string_view message_name,
                       bool message_has_flag_output);

}  // namespace qx
