#include "table/width_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace table {
namespace {

TEST(WidthCache, EvictsLeastRecentlyUsedAtCapacity) {
  WidthCache cache;  // the program's 8192 entries
  for (int i = 0; i < 8192; ++i) cache.Insert(false, "text" + std::to_string(i), i);
  ASSERT_EQ(cache.Size(), 8192u);
  EXPECT_EQ(cache.Find(false, "text0"), 0);  // now the most recently used

  cache.Insert(false, "text8192", 8192);
  EXPECT_EQ(cache.Size(), 8192u);
  EXPECT_EQ(cache.Find(false, "text1"), std::nullopt) << "least recently used goes first";
  EXPECT_EQ(cache.Find(false, "text0"), 0) << "the hit saved it";
  EXPECT_EQ(cache.Find(false, "text2"), 2);
  EXPECT_EQ(cache.Find(false, "text8192"), 8192);
}

TEST(WidthCache, HitAndReplaceMakeTheMostRecentlyUsed) {
  // With room for three, the entry that the next insertion evicts is the least recently used.
  WidthCache cache(3);
  cache.Insert(false, "a", 1);
  cache.Insert(false, "b", 2);
  cache.Insert(false, "c", 3);
  EXPECT_EQ(cache.Find(false, "a"), 1);  // order now b, c, a
  cache.Insert(false, "d", 4);
  EXPECT_EQ(cache.Find(false, "b"), std::nullopt) << "b was the least recently used";

  cache.Insert(false, "c", 30);  // present: new value, most recent, nothing evicted
  EXPECT_EQ(cache.Size(), 3u);   // order a, d, c
  EXPECT_EQ(cache.Find(false, "missing"), std::nullopt) << "a miss changes nothing";
  cache.Insert(false, "e", 5);
  EXPECT_EQ(cache.Find(false, "a"), std::nullopt) << "a was the least recently used";
  EXPECT_EQ(cache.Find(false, "c"), 30);
  EXPECT_EQ(cache.Find(false, "d"), 4);
  EXPECT_EQ(cache.Find(false, "e"), 5);
}

TEST(WidthCache, TheModeIsPartOfTheKey) {
  WidthCache cache(3);
  cache.Insert(false, "a", 1);
  cache.Insert(true, "a", 2);
  EXPECT_EQ(cache.Size(), 2u);
  EXPECT_EQ(cache.Find(false, "a"), 1);
  EXPECT_EQ(cache.Find(true, "a"), 2);

  cache.Clear();
  EXPECT_EQ(cache.Size(), 0u);
  EXPECT_EQ(cache.Find(true, "a"), std::nullopt);
}

TEST(WidthCache, KeepsTextsWithNulBytesApart) {
  WidthCache cache(4);
  cache.Insert(false, std::string("a\0b", 3), 2);
  cache.Insert(false, std::string("a\0c", 3), 3);
  EXPECT_EQ(cache.Find(false, std::string("a\0b", 3)), 2);
  EXPECT_EQ(cache.Find(false, std::string("a\0c", 3)), 3);
  EXPECT_EQ(cache.Find(false, "a"), std::nullopt);
}

}  // namespace
}  // namespace table
