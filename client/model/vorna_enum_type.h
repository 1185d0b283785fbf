// TVornaEnumType: an enumerated type of the interface, whose constants are texts of the form
// value (exactly Size characters), "=", caption, and optionally a NUL and a second text that
// table cells prefer over the caption. TVornaEnumTypes: the interface's list of them.
// Read-only after reading; safe for concurrent readers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/field_types.h"
#include "model/vorna_object.h"

namespace qx {

// A field names an enumerated type that the description does not define.
class EInterfaceError : public grx::Exception {
 public:
  explicit EInterfaceError(const std::string& message) : grx::Exception(message) {}
};

class TVornaEnumType : public TVornaObject {
 public:
  using TVornaObject::TVornaObject;

  void ReadFrom(TVornaCursor& cursor) override;
  std::string_view ClassName() const override { return "TVornaEnumType"; }

  int Size() const { return size_; }
  TQXEnumKind Kind() const { return kind_; }
  const std::vector<std::string>& Constants() const { return constants_; }

  int ConstantCount() const { return static_cast<int>(constants_.size()); }
  // The first Size characters; empty for an index out of range.
  std::string ConstantValue(int index) const;
  // The whole text up to its first NUL (value, "=", caption); empty out of range.
  std::string ConstantText(int index) const;
  // The caption: from just after the "=" up to the first NUL; "<fallback>" out of range.
  std::string ConstantCaption(int index, std::string_view fallback) const;
  // The second text after the first NUL; empty when there is none or out of range.
  std::string ConstantNote(int index) const;
  // First constant whose text before its first "=" equals `value` ignoring letter case
  // (blanks count); -1 when none.
  int IndexOfValue(std::string_view value) const;
  // What a table cell shows for a raw value: the second text when the constant has one,
  // else its caption; "<value>" when no constant has the value.
  std::string ValueText(std::string_view value) const;
  // "'value'=caption" of every constant, joined with "; ".
  std::string ConstantsSummary() const;

 private:
  // The constant's text after the value and its separator, or nothing when out of range.
  std::string_view AfterValue(int index) const;

  int size_ = 0;
  TQXEnumKind kind_ = ekCheck;
  std::vector<std::string> constants_;
};

class TVornaEnumTypes : public TVornaList<TVornaEnumType> {
 public:
  using TVornaList::TVornaList;

  void ReadFrom(TVornaCursor& cursor) override;
  std::string_view ClassName() const override { return "TVornaEnumTypes"; }

  // The type whose Name equals `name` exactly (letter case counts); raises EInterfaceError
  // naming the type when there is none.
  const TVornaEnumType& FindEnumType(std::string_view name) const;
};

}  // namespace qx
