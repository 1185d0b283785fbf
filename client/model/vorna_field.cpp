/*
 * Reads fields in description order and lays them end to end in a row record. Each offset is the
 * sum of the sizes before it, and the list keeps the record width and the index of the last key
 * field.
 */
#include "model/vorna_field.h"

#include <limits>

#include "model/vorna_enum_type.h"
#include "platform/format.h"
#include "platform/win1251.h"

namespace qx {

TVornaField::TVornaField(TVornaObject* owner, bool is_input, int offset)
    : TVornaObject(owner), offset_(offset), is_input_(is_input) {}

void TVornaField::ReadFrom(TVornaCursor& cursor) {
  ReadNameAndCaption(cursor);
  size_ = cursor.ReadInteger();
  // Sizes lay out row records; a negative one would place fields before their record.
  if (size_ < 0) cursor.Fail(grx::Format("поле %s: размер %d"_w1251.data(), name_.c_str(), size_));
  field_type_ = static_cast<TQXFieldType>(cursor.ReadInteger() & 0xFF);
  attributes_ = cursor.ReadInteger();
  enum_type_name_ = cursor.ReadText();
  // Only input fields carry a default value text, so this read must stay between the type name and
  // the next field.
  if (is_input_) default_value_ = cursor.ReadText();
  if (!enum_type_name_.empty()) {
    // The cursor holds enumerated types only once the interface has read its list; naming a type
    // when there is none is an interface error.
    const TVornaEnumTypes* types = cursor.EnumTypes();
    if (types == nullptr)
      throw EInterfaceError(grx::Format("Перечислимый тип %s не определен"_w1251.data(), enum_type_name_.c_str()));
    enum_type_ = &types->FindEnumType(enum_type_name_);
  }
}

int TVornaField::Decimals() const {
  if (field_type_ == ftFloat) return -1;
  if (field_type_ != ftFixed) return 0;
  // Attribute word 0x25 masks to 0x20 and gives 3 decimals; 0x00 gives the default 2.
  switch (attributes_ & kAttrFixedDecimals) {
    case 0x10: return 1;
    case 0x20: return 3;
    case 0x30: return 4;
    default: return 2;
  }
}

void TVornaFields::ReadFrom(TVornaCursor& cursor) {
  ClearItems();
  record_size_ = 0;
  last_key_index_ = -1;
  const int count = cursor.ReadCount();
  // Summed in 64 bits: sizes 4, 8 and 2 give offsets 0, 4 and 12 and a width of 14, and a total
  // past the 32-bit range is caught before it wraps.
  int64_t offset = 0;
  for (int i = 0; i < count; ++i) {
    auto field = std::make_unique<TVornaField>(this, is_input_, static_cast<int>(offset));
    field->ReadFrom(cursor);
    offset += field->Size();
    if (offset > std::numeric_limits<int32_t>::max())
      cursor.Fail(grx::Format("поля %s шире 2 ГБ"_w1251.data(), field->Name().c_str()));
    if (field->IsKey()) last_key_index_ = i;
    Add(std::move(field));
  }
  record_size_ = static_cast<int>(offset);
}

}  // namespace qx
