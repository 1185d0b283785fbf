#include "model/table_index.h"

#include <algorithm>
#include <stdexcept>

namespace qx {

TTableIndex::TLocation TTableIndex::Locate(std::string_view key) const {
  if (chunks_.empty()) return {};
  // The last chunk whose first key is not above the key holds it, or would hold it.
  std::size_t low = 0;
  std::size_t high = chunks_.size();
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (FirstKey(mid) <= key) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  const std::size_t chunk = low == 0 ? 0 : low - 1;
  const std::vector<TRowId>& rows = chunks_[chunk];
  const auto it = std::lower_bound(rows.begin(), rows.end(), key,
                                   [this](TRowId row, std::string_view k) { return keys_[row] < k; });
  const auto offset = static_cast<std::size_t>(it - rows.begin());
  return {chunk, offset, it != rows.end() && keys_[*it] == key};
}

void TTableIndex::Insert(const TLocation& where, TRowId row, std::string key) {
  if (row >= keys_.size()) keys_.resize(std::max<std::size_t>(row + 1, keys_.size() * 2));
  keys_[row] = std::move(key);
  ++count_;
  if (chunks_.empty()) {
    chunks_.push_back({row});
    RebuildTree();
    return;
  }
  std::vector<TRowId>& rows = chunks_[where.chunk];
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(where.offset), row);
  if (rows.size() <= kMaxChunk) {
    TreeAdd(where.chunk, 1);
    return;
  }
  // Split the full chunk in halves; the tree is rebuilt, which happens once per
  // kMaxChunk / 2 insertions.
  std::vector<TRowId> upper(rows.begin() + static_cast<std::ptrdiff_t>(rows.size() / 2), rows.end());
  rows.resize(rows.size() / 2);
  chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(where.chunk) + 1, std::move(upper));
  RebuildTree();
}

void TTableIndex::Erase(const TLocation& where) {
  std::vector<TRowId>& rows = chunks_[where.chunk];
  std::string().swap(keys_[rows[where.offset]]);
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(where.offset));
  --count_;
  if (rows.empty()) {
    RemoveChunk(where.chunk);
    return;
  }
  // Keep chunks from thinning out under many deletions (order books): merge a chunk with a
  // neighbour while both fit into half a chunk together.
  constexpr std::size_t kMergeBelow = kMaxChunk / 2;
  if (where.chunk + 1 < chunks_.size() && rows.size() + chunks_[where.chunk + 1].size() <= kMergeBelow) {
    MergeWithNext(where.chunk);
  } else if (where.chunk > 0 && chunks_[where.chunk - 1].size() + rows.size() <= kMergeBelow) {
    MergeWithNext(where.chunk - 1);
  } else {
    TreeAdd(where.chunk, -1);
  }
}

TRowId TTableIndex::RowAt(std::size_t position) const {
  if (position >= count_) throw std::out_of_range("row position beyond the table");
  // Descend the Fenwick tree to the chunk that holds the position.
  std::size_t chunk = 0;  // 1-based index of the last chunk wholly before the position
  std::size_t remaining = position;
  std::size_t step = 1;
  while (step * 2 <= chunks_.size()) step *= 2;
  for (; step > 0; step /= 2) {
    const std::size_t next = chunk + step;
    if (next <= chunks_.size() && static_cast<std::size_t>(tree_[next]) <= remaining) {
      chunk = next;
      remaining -= static_cast<std::size_t>(tree_[next]);
    }
  }
  return chunks_[chunk][remaining];
}

std::size_t TTableIndex::PositionOf(const TLocation& where) const { return TreePrefix(where.chunk) + where.offset; }

void TTableIndex::Clear() {
  chunks_.clear();
  tree_.clear();
  keys_.clear();
  count_ = 0;
}

void TTableIndex::RemoveChunk(std::size_t chunk) {
  chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(chunk));
  RebuildTree();
}

void TTableIndex::MergeWithNext(std::size_t chunk) {
  std::vector<TRowId>& next = chunks_[chunk + 1];
  chunks_[chunk].insert(chunks_[chunk].end(), next.begin(), next.end());
  RemoveChunk(chunk + 1);
}

void TTableIndex::RebuildTree() {
  tree_.assign(chunks_.size() + 1, 0);
  for (std::size_t i = 1; i <= chunks_.size(); ++i) {
    tree_[i] += static_cast<long>(chunks_[i - 1].size());
    const std::size_t parent = i + (i & (~i + 1));
    if (parent <= chunks_.size()) tree_[parent] += tree_[i];
  }
}

void TTableIndex::TreeAdd(std::size_t chunk, long delta) {
  for (std::size_t i = chunk + 1; i <= chunks_.size(); i += i & (~i + 1)) tree_[i] += delta;
}

std::size_t TTableIndex::TreePrefix(std::size_t chunks) const {
  long sum = 0;
  for (std::size_t i = chunks; i > 0; i -= i & (~i + 1)) sum += tree_[i];
  return static_cast<std::size_t>(sum);
}

}  // namespace qx
