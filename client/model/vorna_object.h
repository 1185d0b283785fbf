// TVornaObject and TVornaList: the base of every object of the interface model, and the
// ordered owning list of such objects. TVornaCursor is the reading position in the interface
// description, with the little state that reading carries from one object to the next.
//
// The model is built once by reading and is immutable afterwards, so concurrent readers are
// safe; a cursor belongs to one reading thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/block_reader.h"

namespace qx {

class TVornaEnumTypes;

class TVornaCursor {
 public:
  explicit TVornaCursor(TBlockReader& reader) : reader_(reader) {}

  int32_t ReadInteger() { return reader_.ReadInt32(); }
  // A 32-bit length and that many bytes; a negative length is a format error.
  std::string ReadText();
  // A text split at its first NUL into the caption and the description after it.
  void ReadCaptionText(std::string& caption, std::string& description);
  // A count of elements: zero or less means none.
  int ReadCount();

  // Whether some caption text read so far carried a description.
  bool SawDescription() const { return saw_description_; }

  // The enumerated types read so far, against which field references are resolved.
  const TVornaEnumTypes* EnumTypes() const { return enum_types_; }
  void SetEnumTypes(const TVornaEnumTypes* types) { enum_types_ = types; }

  [[noreturn]] void Fail(const std::string& detail) const { reader_.Fail(detail); }

 private:
  TBlockReader& reader_;
  bool saw_description_ = false;
  const TVornaEnumTypes* enum_types_ = nullptr;
};

class TVornaObject {
 public:
  explicit TVornaObject(TVornaObject* owner = nullptr) : owner_(owner) {}
  virtual ~TVornaObject() = default;
  TVornaObject(const TVornaObject&) = delete;
  TVornaObject& operator=(const TVornaObject&) = delete;

  // Reads this object's part of the description and leaves the cursor after it. The base
  // object has no part of its own.
  virtual void ReadFrom(TVornaCursor& cursor);
  virtual std::string_view ClassName() const { return "TVornaObject"; }

  TVornaObject* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  const std::string& Caption() const { return caption_; }
  const std::string& Description() const { return description_; }

  // Caption, else Name, else the class name: what lists and headings show.
  std::string DisplayName() const;

 protected:
  void ReadNameAndCaption(TVornaCursor& cursor);

  std::string name_;
  std::string caption_;
  std::string description_;

 private:
  TVornaObject* owner_;
};

template <class Item>
class TVornaList : public TVornaObject {
 public:
  using TVornaObject::TVornaObject;

  int Count() const { return static_cast<int>(items_.size()); }
  const Item& Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }

  // Index of the first item whose Name equals `name` ignoring letter case, -1 when none.
  int Find(std::string_view name) const;
  const Item* FindItem(std::string_view name) const {
    const int index = Find(name);
    return index < 0 ? nullptr : &Items(index);
  }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 protected:
  Item& Add(std::unique_ptr<Item> item) { return *items_.emplace_back(std::move(item)); }
  void ClearItems() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<Item>> items_;
};

bool NameMatches(std::string_view name, std::string_view wanted);

template <class Item>
int TVornaList<Item>::Find(std::string_view name) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (NameMatches(items_[i]->Name(), name)) return static_cast<int>(i);
  return -1;
}

}  // namespace qx
