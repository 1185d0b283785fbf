// TTableIndex: the display order of a row store's rows and the key of each row. Rows are
// identified by the row store's row ids; the index keeps them sorted by key, byte-wise
// (letter case counts, no locale rules), and answers both "where is this key" and "which row
// is shown at position i".
//
// Layout: the sorted sequence is cut into chunks of at most kMaxChunk row ids, with a
// Fenwick tree over the chunk sizes. A lookup is a binary search over the chunks' first keys
// and then inside one chunk; an insertion moves at most one chunk's ids; position i is found
// through the tree. So a million rows in random key order cost O(log n) each instead of the
// O(n) move of one flat sorted array per row.
//
// Not thread-safe; one owner uses it from one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qx {

using TRowId = uint32_t;

class TTableIndex {
 public:
  // Where a key is, or where it belongs: a chunk and a place inside it.
  struct TLocation {
    std::size_t chunk = 0;
    std::size_t offset = 0;
    bool found = false;
  };

  // The entry with this key, or the place where it would be inserted to keep the order.
  TLocation Locate(std::string_view key) const;
  // Inserts `row` with `key` at a place that Locate returned for that key (not found).
  void Insert(const TLocation& where, TRowId row, std::string key);
  // Removes the entry that Locate found.
  void Erase(const TLocation& where);

  TRowId RowAt(const TLocation& where) const { return chunks_[where.chunk][where.offset]; }
  // The row shown at display position `position`; std::out_of_range beyond Count().
  TRowId RowAt(std::size_t position) const;
  std::size_t PositionOf(const TLocation& where) const;
  std::string_view KeyOfRow(TRowId row) const { return keys_[row]; }

  std::size_t Count() const { return count_; }
  void Clear();

  static constexpr std::size_t kMaxChunk = 512;

 private:
  std::string_view FirstKey(std::size_t chunk) const { return keys_[chunks_[chunk].front()]; }
  void RemoveChunk(std::size_t chunk);
  void MergeWithNext(std::size_t chunk);
  void RebuildTree();
  void TreeAdd(std::size_t chunk, long delta);
  std::size_t TreePrefix(std::size_t chunks) const;  // rows in the chunks before `chunks`

  std::vector<std::vector<TRowId>> chunks_;
  std::vector<long> tree_;          // Fenwick tree of chunk sizes, 1-based
  std::vector<std::string> keys_;   // by row id
  std::size_t count_ = 0;
};

}  // namespace qx
