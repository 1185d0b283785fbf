// TVornaField: one input or output field of a table or transaction, with its place in a row
// record and the properties derived from its attribute word. TVornaFields: a message's input
// or output field list with the record layout it defines.
// Read-only after reading; safe for concurrent readers.
#pragma once

#include <cstdint>
#include <string>

#include "model/field_types.h"
#include "model/vorna_object.h"

namespace qx {

class TVornaEnumType;
class TVornaMessage;

// Bits of a field's attribute word.
inline constexpr int32_t kAttrKey = 0x01;
inline constexpr int32_t kAttrSecCode = 0x02;
inline constexpr int32_t kAttrRepeatable = 0x08;
inline constexpr int32_t kAttrFixedDecimals = 0x30;

class TVornaField : public TVornaObject {
 public:
  TVornaField(TVornaObject* owner, bool is_input, int offset);

  void ReadFrom(TVornaCursor& cursor) override;
  std::string_view ClassName() const override { return "TVornaField"; }

  int Size() const { return size_; }
  int Offset() const { return offset_; }
  TQXFieldType FieldType() const { return field_type_; }
  bool IsInput() const { return is_input_; }
  bool IsKey() const { return (attributes_ & kAttrKey) != 0; }
  bool IsSecCode() const { return (attributes_ & kAttrSecCode) != 0; }
  // The input field belongs to the repeatable group of a transaction.
  bool IsRepeatable() const { return (attributes_ & kAttrRepeatable) != 0; }
  const std::string& EnumTypeName() const { return enum_type_name_; }
  const std::string& DefaultValue() const { return default_value_; }
  const TVornaEnumType* EnumType() const { return enum_type_; }
  TRefKind RefKind() const { return ref_kind_; }
  int32_t Attributes() const { return attributes_; }
  // ftFixed: 2, 1, 3 or 4 by attribute bits 4-5; ftFloat: -1 (the row's decimals apply);
  // other types 0.
  int Decimals() const;

  // Set once the owning message is complete (the rules look at its other fields).
  void SetRefKind(TRefKind kind) { ref_kind_ = kind; }

 private:
  int size_ = 0;
  int offset_;
  TQXFieldType field_type_ = ftChar;
  bool is_input_;
  std::string enum_type_name_;
  std::string default_value_;
  const TVornaEnumType* enum_type_ = nullptr;
  TRefKind ref_kind_ = rkNone;
  int32_t attributes_ = 0;
};

class TVornaFields : public TVornaList<TVornaField> {
 public:
  TVornaFields(TVornaObject* owner, bool is_input) : TVornaList(owner), is_input_(is_input) {}

  void ReadFrom(TVornaCursor& cursor) override;
  std::string_view ClassName() const override { return "TVornaFields"; }

  bool IsInput() const { return is_input_; }
  // Sum of the sizes of the fields: the width of a row record.
  int RecordSize() const { return record_size_; }
  // Index of the last key field, -1 when none.
  int LastKeyIndex() const { return last_key_index_; }

 private:
  bool is_input_;
  int record_size_ = 0;
  int last_key_index_ = -1;
};

}  // namespace qx
