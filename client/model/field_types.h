// The value kinds of the interface description: field types, how an enumerated field is
// entered, and which reference data can name a field's codes. Plain enumerations whose
// numbers are those of the description format (a value outside the named ones is kept as
// read, so the underlying type is fixed).
#pragma once

#include <cstdint>
#include <string_view>

namespace qx {

// Every field value is fixed-width text; the type says how to read it.
enum TQXFieldType : uint8_t {
  ftChar = 0,     // text padded with blanks on the right
  ftInteger = 1,  // digits, optional sign
  ftFixed = 2,    // digits with implied decimals of the field (two in table cells)
  ftFloat = 3,    // digits with the implied decimals of the row's security
  ftDate = 4,     // "yyyymmdd"
  ftTime = 5,     // "hhnnss"
};

// The type's name as the object tree and the input dialog show it.
constexpr std::string_view FieldTypeName(TQXFieldType type) {
  switch (type) {
    case ftChar: return "Char";
    case ftInteger: return "Integer";
    case ftFixed: return "Fixed";
    case ftFloat: return "Float";
    case ftDate: return "Date";
    case ftTime: return "Time";
  }
  return "?";
}

// How the transaction dialog shows a field of an enumerated type.
enum TQXEnumKind : uint8_t {
  ekCheck = 0,  // check box: constant 0 unchecked, constant 1 checked
  ekGroup = 1,  // radio buttons in two columns
  ekCombo = 2,  // drop-down list
};

// Which reference cache can turn a field's code into a name.
enum TRefKind : uint8_t {
  rkNone = 0,
  rkBoard = 1,
  rkSecurity = 2,
  rkUser = 3,
  rkFirm = 4,
  rkUserOrFirm = 5,
};

}  // namespace qx
