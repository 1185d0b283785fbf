/*
 * Reads the interface's enumerated types and slices each constant's text on demand. The first Size
 * characters are the value and one separator follows. Then come the caption up to the first NUL
 * and an optional second text. TVornaEnumTypes reads a counted run of types, and field reading
 * resolves type names through FindEnumType.
 */
#include "model/vorna_enum_type.h"

#include "model/text_case.h"
#include "platform/format.h"
#include "platform/win1251.h"

namespace qx {

namespace {

std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

}  // namespace

void TVornaEnumType::ReadFrom(TVornaCursor& cursor) {
  ReadNameAndCaption(cursor);
  size_ = cursor.ReadInteger();
  // Fail does not return, so a negative length ends reading before it can serve as a slice width.
  if (size_ < 0) cursor.Fail(grx::Format("перечислимый тип %s: длина %d"_w1251.data(), name_.c_str(), size_));
  // Only the low byte of the word is kept as the kind.
  kind_ = static_cast<TQXEnumKind>(cursor.ReadInteger() & 0xFF);
  const int count = cursor.ReadCount();
  constants_.clear();
  for (int i = 0; i < count; ++i) constants_.push_back(cursor.ReadText());
}

std::string TVornaEnumType::ConstantValue(int index) const {
  if (index < 0 || index >= ConstantCount()) return {};
  // With Size 3, "ABC=Alpha" gives "ABC"; a text shorter than Size comes back whole.
  return constants_[static_cast<std::size_t>(index)].substr(0, static_cast<std::size_t>(size_));
}

std::string TVornaEnumType::ConstantText(int index) const {
  if (index < 0 || index >= ConstantCount()) return {};
  return std::string(UpToNul(constants_[static_cast<std::size_t>(index)]));
}

std::string_view TVornaEnumType::AfterValue(int index) const {
  const std::string_view text = constants_[static_cast<std::size_t>(index)];
  // Skips the value and the one separator after it: with Size 3, "ABC=Alpha\0Note" leaves
  // "Alpha\0Note".
  const std::size_t start = static_cast<std::size_t>(size_) + 1;
  return start < text.size() ? text.substr(start) : std::string_view{};
}

std::string TVornaEnumType::ConstantCaption(int index, std::string_view fallback) const {
  if (index < 0 || index >= ConstantCount()) return "<" + std::string(fallback) + ">";
  return std::string(UpToNul(AfterValue(index)));
}

std::string TVornaEnumType::ConstantNote(int index) const {
  if (index < 0 || index >= ConstantCount()) return {};
  const std::string_view rest = AfterValue(index);
  const std::size_t nul = rest.find('\0');
  // For "ABC=Alpha\0Note" the note is "Note"; a constant with no NUL has none.
  return nul == std::string_view::npos ? std::string() : std::string(rest.substr(nul + 1));
}

int TVornaEnumType::IndexOfValue(std::string_view value) const {
  for (std::size_t i = 0; i < constants_.size(); ++i) {
    const std::string_view text = constants_[i];
    // Here the value ends at the first "=", not after Size characters as in ConstantValue.
    const std::size_t equals = text.find('=');
    // A constant without "=" has no value part and matches nothing.
    if (equals != std::string_view::npos && EqualsIgnoreCase(text.substr(0, equals), value))
      return static_cast<int>(i);
  }
  return -1;
}

std::string TVornaEnumType::ValueText(std::string_view value) const {
  const int index = IndexOfValue(value);
  if (index < 0) return "<" + std::string(value) + ">";
  const std::string_view rest = AfterValue(index);
  const std::size_t nul = rest.find('\0');
  // Prefers the second text. With no NUL, everything after the separator is shown: "abc" on
  // "ABC=Alpha\0Note" gives "Note", and on "ABC=Alpha" gives "Alpha".
  return std::string(nul == std::string_view::npos ? rest : rest.substr(nul + 1));
}

std::string TVornaEnumType::ConstantsSummary() const {
  std::string summary;
  for (int i = 0; i < ConstantCount(); ++i) {
    if (i > 0) summary += "; ";
    // An empty fallback is passed because the index is always in range here.
    summary += "'" + ConstantValue(i) + "'=" + ConstantCaption(i, {});
  }
  return summary;
}

void TVornaEnumTypes::ReadFrom(TVornaCursor& cursor) {
  ClearItems();
  const int count = cursor.ReadCount();
  for (int i = 0; i < count; ++i) {
    // Enumerated types are filed in the interface's list but have no owner of their own.
    auto type = std::make_unique<TVornaEnumType>();
    type->ReadFrom(cursor);
    Add(std::move(type));
  }
}

const TVornaEnumType& TVornaEnumTypes::FindEnumType(std::string_view name) const {
  // The comparison is exact, unlike TVornaList::Find, which ignores letter case.
  for (const auto& type : *this)
    if (type->Name() == name) return *type;
  throw EInterfaceError(grx::Format("Перечислимый тип %s не определен"_w1251.data(), std::string(name).c_str()));
}

}  // namespace qx
