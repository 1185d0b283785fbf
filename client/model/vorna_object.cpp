/*
 * Provides the reading primitives of the interface description and the shared parts of every model
 * object. These cover length-prefixed texts, counts, and captions that may carry a description
 * after a NUL.
 */
#include "model/vorna_object.h"

#include "model/text_case.h"
#include "platform/format.h"
#include "platform/win1251.h"

namespace qx {

std::string TVornaCursor::ReadText() {
  const int32_t length = reader_.ReadInt32();
  if (length < 0) Fail(grx::Format("отрицательная длина текста %d"_w1251.data(), length));
  return std::string(reader_.ReadBytes(static_cast<std::size_t>(length)));
}

void TVornaCursor::ReadCaptionText(std::string& caption, std::string& description) {
  std::string text = ReadText();
  const std::size_t nul = text.find('\0');
  if (nul == std::string::npos) {
    caption = std::move(text);
    description.clear();
    return;
  }
  saw_description_ = true;
  // "Price\0Last trade" gives caption "Price" and description "Last trade", and marks the cursor
  // as having seen a description.
  description = text.substr(nul + 1);
  text.resize(nul);
  caption = std::move(text);
}

int TVornaCursor::ReadCount() {
  const int32_t count = reader_.ReadInt32();
  // A negative count reads as zero, so loops over it run no times.
  return count > 0 ? count : 0;
}

void TVornaObject::ReadFrom(TVornaCursor&) {}

void TVornaObject::ReadNameAndCaption(TVornaCursor& cursor) {
  name_ = cursor.ReadText();
  cursor.ReadCaptionText(caption_, description_);
}

std::string TVornaObject::DisplayName() const {
  if (!caption_.empty()) return caption_;
  if (!name_.empty()) return name_;
  return std::string(ClassName());
}

bool NameMatches(std::string_view name, std::string_view wanted) { return EqualsIgnoreCase(name, wanted); }

}  // namespace qx
