// The reference data caches that turn codes into names: securities (with their decimals)
// by board and security code, firms, boards and security short names by code, and users by
// code. The session fills them after logon; row stores and table cells only look things up.
// Codes and keys compare ignoring letter case; adding a code that is already filed keeps the
// first record.
// Not thread-safe for writing; concurrent lookups on an unchanging cache are safe.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "model/text_case.h"

namespace qx {

template <class Record>
class TReferenceCache {
 public:
  // Files `record` under `code` unless the code is already there; true when it was added.
  bool Add(std::string code, Record record) { return entries_.try_emplace(std::move(code), std::move(record)).second; }
  const Record* Find(std::string_view code) const {
    const auto it = entries_.find(code);
    return it == entries_.end() ? nullptr : &it->second;
  }
  void Clear() { entries_.clear(); }
  // Calls f(code, record) for every entry in code order.
  template <class F>
  void ForEach(F f) const {
    for (const auto& [code, record] : entries_) f(code, record);
  }
  int Count() const { return static_cast<int>(entries_.size()); }

 private:
  std::map<std::string, Record, TLessIgnoreCase> entries_;
};

struct TSecProp {
  std::string Key;  // board code followed by security code, both as sent (blanks included)
  std::string Name;
  int Decimals = 0;
};

struct TFirmProp {
  std::string Name;
};

struct TUserProp {
  std::string Name;
  std::string FirmCode;
  std::string FirmName;
};

class TSecProps : public TReferenceCache<TSecProp> {};
class TFirmProps : public TReferenceCache<TFirmProp> {};
class TUserProps : public TReferenceCache<TUserProp> {};

// The caches a table cell may take names from; any of them may be missing. The session owns
// the caches; this only points at them.
struct TReferenceCaches {
  const TFirmProps* Boards = nullptr;
  const TFirmProps* SecNames = nullptr;
  const TFirmProps* Firms = nullptr;
  const TUserProps* Users = nullptr;
};

}  // namespace qx
