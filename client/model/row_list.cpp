#include "model/row_list.h"

#include <algorithm>
#include <cstring>

#include "model/number_text.h"
#include "platform/format.h"
#include "platform/win1251.h"

namespace qx {

struct TRowList::TParsedRow {
  std::string_view numbers;  // field numbers as listed; empty when every field is present
  std::string_view values;
};

namespace {

// Sort key of the n-th row of a table without key fields: big-endian, so that byte order is
// arrival order.
std::string ArrivalKey(uint64_t arrival) {
  std::string key(8, '\0');
  for (int i = 7; i >= 0; --i, arrival >>= 8) key[static_cast<std::size_t>(i)] = static_cast<char>(arrival & 0xFF);
  return key;
}

int Sign(int value) { return (value > 0) - (value < 0); }

template <class T>
int Compare3(T a, T b) {
  return (a > b) - (a < b);
}

}  // namespace

TRowList::TRowList(const TVornaMessage& table, const TSecProps* securities)
    : table_(table),
      securities_(securities),
      fields_(table.OutputFields()),
      record_size_(static_cast<std::size_t>(table.OutputFields().RecordSize())),
      keyed_(table.OutputFields().LastKeyIndex() >= 0),
      is_order_book_(table.IsOrderBook()) {
  for (const auto& field : fields_) {
    if (field->Name() == "DECIMALS") {
      decimals_offset_ = field->Offset();
      decimals_size_ = field->Size();
      break;
    }
  }
  if (decimals_offset_ >= 0) return;
  // The security key is the security code, widened over the field before it: usually the
  // board code, which together with the code is the key of the securities cache.
  for (int i = 0; i < fields_.Count(); ++i) {
    const TVornaField& field = fields_.Items(i);
    if (!field.IsSecCode()) continue;
    sec_key_offset_ = field.Offset();
    sec_key_length_ = field.Size();
    if (i > 0) {
      sec_key_offset_ = fields_.Items(i - 1).Offset();
      sec_key_length_ += fields_.Items(i - 1).Size();
    }
    break;
  }
}

TApplyResult TRowList::ApplyBlock(TBlockReader& reader) {
  reader.ReadInt32();  // reference value: the caller has used it to find this store
  const int32_t row_count = reader.ReadInt32();
  if (row_count <= 0) return {};
  if (table_.ClearOnUpdate() && !is_order_book_) Clear();
  bad_decimals_.clear();
  for (int32_t i = 0; i < row_count; ++i) ReadRow(reader);
  // Each block starts its groups afresh, so its first group replaces what is stored even
  // when the previous block ended with the same group.
  if (is_order_book_) group_key_.fill('\0');
  return {true, bad_decimals_};
}

TRowList::TParsedRow TRowList::ParseRow(TBlockReader& reader) const {
  const uint8_t count = reader.ReadByte();
  const int32_t length = reader.ReadInt32();
  if (length < 0) reader.Fail(grx::Format("длина значений строки %d"_w1251.data(), length));
  TParsedRow row;
  row.numbers = reader.ReadBytes(count);
  row.values = reader.ReadBytes(static_cast<std::size_t>(length));
  return row;
}

void TRowList::ValidateFields(const TParsedRow& row, TBlockReader& reader) const {
  std::size_t width = 0;
  if (row.numbers.empty()) {
    width = record_size_;
  } else {
    for (const char number : row.numbers) {
      const auto index = static_cast<unsigned char>(number);
      if (index >= static_cast<unsigned>(fields_.Count()))
        reader.Fail(grx::Format("номер поля %u вне списка из %d выходных полей"_w1251.data(), index, fields_.Count()));
      width += static_cast<std::size_t>(fields_.Items(index).Size());
    }
  }
  // Values are taken one after the other by the fields' sizes; they must lie inside the row.
  if (width > row.values.size())
    reader.Fail(grx::Format("поля строки занимают %zu байт, а значений %zu"_w1251.data(), width, row.values.size()));
}

void TRowList::ReadRow(TBlockReader& reader) {
  const TParsedRow row = ParseRow(reader);
  const std::string_view values = row.values;

  bool new_group = false;
  std::size_t group_length = 0;
  if (is_order_book_) {
    group_length = std::min(values.size(), kGroupKeySize);
    new_group = std::memcmp(values.data(), group_key_.data(), group_length) != 0;
  }
  // A row of exactly a group key announces that its group is now empty.
  const bool empty_group = new_group && values.size() == kGroupKeySize;
  const bool stored = !empty_group && !values.empty();
  // Check the whole row before anything changes, so a bad row leaves the store as it was.
  if (stored) ValidateFields(row, reader);

  if (new_group) {
    DeleteGroup(values.substr(0, group_length));
    std::memcpy(group_key_.data(), values.data(), group_length);
  }
  if (stored) StoreRow(row);
}

void TRowList::DeleteGroup(std::string_view group_key) {
  // Rows whose records start with the group key are filed together in group_members_. A
  // record shorter than the key cannot start with it.
  auto first = group_members_.lower_bound({std::string(group_key), TRowId{0}});
  auto last = first;
  while (last != group_members_.end() && last->first.compare(0, group_key.size(), group_key) == 0 &&
         last->first.size() >= group_key.size())
    ++last;
  for (auto it = first; it != last; ++it) {
    const TRowId row = it->second;
    const TTableIndex::TLocation where = index_.Locate(index_.KeyOfRow(row));
    index_.Erase(where);
    FreeRecord(row);
  }
  group_members_.erase(first, last);
}

void TRowList::StoreRow(const TParsedRow& row) {
  const auto field_at = [&](std::size_t i) -> const TVornaField& {
    return row.numbers.empty() ? fields_.Items(static_cast<int>(i))
                               : fields_.Items(static_cast<unsigned char>(row.numbers[i]));
  };
  const std::size_t listed = row.numbers.empty() ? static_cast<std::size_t>(fields_.Count()) : row.numbers.size();

  std::string key;
  if (keyed_) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < listed; ++i) {
      const TVornaField& field = field_at(i);
      const auto size = static_cast<std::size_t>(field.Size());
      if (field.IsKey()) key.append(row.values.substr(at, size));
      at += size;
    }
  } else {
    key = ArrivalKey(arrivals_++);
  }

  TTableIndex::TLocation where = index_.Locate(key);
  const bool created = !where.found;
  TRowId id = 0;
  std::string old_prefix;
  if (created) {
    id = NewRecord();
    index_.Insert(where, id, std::move(key));
  } else {
    id = index_.RowAt(where);
    if (is_order_book_) old_prefix = GroupPrefix(id);
  }

  char* record = Record(id);
  std::size_t at = 0;
  for (std::size_t i = 0; i < listed; ++i) {
    const TVornaField& field = field_at(i);
    const auto size = static_cast<std::size_t>(field.Size());
    std::memcpy(record + field.Offset(), row.values.data() + at, size);
    at += size;
  }

  if (is_order_book_) {
    std::string prefix = GroupPrefix(id);
    if (created) {
      group_members_.emplace(std::move(prefix), id);
    } else if (prefix != old_prefix) {
      group_members_.erase({old_prefix, id});
      group_members_.emplace(std::move(prefix), id);
    }
  }
  // Decimals belong to the row from its creation; updates keep them.
  if (created) decimals_[id] = DecimalsOfNewRecord(id);
}

int TRowList::DecimalsOfNewRecord(TRowId row) {
  const char* record = Record(row);
  if (decimals_offset_ >= 0) {
    const std::string_view text(record + decimals_offset_, static_cast<std::size_t>(decimals_size_));
    const std::optional<int> value = ParseInteger(text);
    if (value && *value >= 0) return *value;
    bad_decimals_ = std::string(text);
    return 0;
  }
  if (sec_key_offset_ >= 0 && securities_ != nullptr) {
    const std::string_view key(record + sec_key_offset_, static_cast<std::size_t>(sec_key_length_));
    if (const TSecProp* security = securities_->Find(key)) return security->Decimals;
  }
  return 0;
}

TRowId TRowList::NewRecord() {
  TRowId id = 0;
  if (!free_rows_.empty()) {
    id = free_rows_.back();
    free_rows_.pop_back();
    std::fill_n(Record(id), record_size_, ' ');
  } else {
    id = static_cast<TRowId>(decimals_.size());
    records_.resize(records_.size() + record_size_, ' ');
    decimals_.push_back(0);
  }
  decimals_[id] = 0;
  return id;
}

void TRowList::FreeRecord(TRowId row) { free_rows_.push_back(row); }

std::string TRowList::GroupPrefix(TRowId row) const {
  return std::string(Record(row), std::min(record_size_, kGroupKeySize));
}

std::string_view TRowList::Value(std::size_t row, int field) const {
  const TVornaField& f = fields_.Items(field);
  return {Record(index_.RowAt(row)) + f.Offset(), static_cast<std::size_t>(f.Size())};
}

std::string_view TRowList::Key(std::size_t row) const {
  return keyed_ ? index_.KeyOfRow(index_.RowAt(row)) : std::string_view{};
}

void TRowList::Clear() {
  index_.Clear();
  records_.clear();
  decimals_.clear();
  free_rows_.clear();
  group_members_.clear();
  arrivals_ = 0;
}

int TRowList::CompareRows(std::size_t a, std::size_t b, const TVornaField& field, bool descending,
                          const TRegionalSettings& settings) const {
  const std::string_view va(Record(index_.RowAt(a)) + field.Offset(), static_cast<std::size_t>(field.Size()));
  const std::string_view vb(Record(index_.RowAt(b)) + field.Offset(), static_cast<std::size_t>(field.Size()));
  const auto decimal = [&](std::string_view value, int decimals) {
    return ParseDecimal(FormatImplied(value, decimals, settings.decimal_separator), settings.decimal_separator)
        .value_or(0.0);
  };
  int result = 0;
  switch (field.FieldType()) {
    case ftChar:
    case ftDate:
    case ftTime: result = Sign(va.compare(vb)); break;
    case ftInteger: result = Compare3(ParseInteger(va).value_or(0), ParseInteger(vb).value_or(0)); break;
    case ftFixed: result = Compare3(decimal(va, 2), decimal(vb, 2)); break;
    case ftFloat: result = Compare3(decimal(va, RowDecimals(a)), decimal(vb, RowDecimals(b))); break;
    default: break;  // an unknown type sorts nothing
  }
  if (result == 0) result = Compare3(a, b);
  return descending ? -result : result;
}

}  // namespace qx
