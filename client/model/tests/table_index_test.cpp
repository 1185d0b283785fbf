/*
 * Tests TTableIndex, which maps string keys in order to row ids, against std::map as the
 * reference. Each of three rounds locates 3000 random keys and inserts those that are absent, then
 * erases rows at random until 200 remain. At the end every key is erased. After each phase the
 * check walks the map in order and requires the count, the row at each position, Locate with
 * PositionOf, and KeyOfRow all to agree.
 */
#include "model/table_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace qx {
namespace {

// Random insertions and deletions against std::map as the reference, in numbers that split,
// thin out and merge many chunks.
TEST(TableIndexTest, AgreesWithAnOrderedMapThroughSplitsAndMerges) {
  // A fixed seed makes every failure repeat the same way.
  std::mt19937 random(12345);
  TTableIndex index;
  std::map<std::string, TRowId> reference;
  TRowId next_row = 0;

  const auto check = [&] {
    ASSERT_EQ(index.Count(), reference.size());
    std::size_t position = 0;
    for (const auto& [key, row] : reference) {
      ASSERT_EQ(index.RowAt(position), row) << position;
      const TTableIndex::TLocation where = index.Locate(key);
      ASSERT_TRUE(where.found);
      ASSERT_EQ(index.PositionOf(where), position);
      ASSERT_EQ(index.KeyOfRow(row), key);
      ++position;
    }
  };
  const auto random_key = [&] {
    // Keys are 1 to 6 bytes long. Most bytes are 'a' to 'd' and one in eight is one of four bytes
    // from 0xE0, so keys repeat often and bytes above 127 take part in the order.
    std::string key(1 + random() % 6, '\0');
    for (char& c : key) c = static_cast<char>(random() % 8 == 0 ? 0xE0 + random() % 4 : 'a' + random() % 4);
    return key;
  };

  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3000; ++i) {
      const std::string key = random_key();
      const TTableIndex::TLocation where = index.Locate(key);
      ASSERT_EQ(where.found, reference.count(key) == 1);
      if (!where.found) {
        // Insert uses the location from the Locate just before it, with no other change in
        // between.
        index.Insert(where, next_row, key);
        reference.emplace(key, next_row++);
      }
    }
    check();
    // Delete most rows, at random.
    while (reference.size() > 200) {
      auto it = reference.begin();
      // Picks a random key by position in the reference map.
      std::advance(it, static_cast<long>(random() % reference.size()));
      index.Erase(index.Locate(it->first));
      reference.erase(it);
    }
    check();
  }
  while (!reference.empty()) {
    index.Erase(index.Locate(reference.begin()->first));
    reference.erase(reference.begin());
  }
  check();
  EXPECT_FALSE(index.Locate("a").found);
}

}  // namespace
}  // namespace qx
