#include "table/width_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace table {
namespace {

using Keys = std::vector<std::pair<bool, std::string>>;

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

TEST(WidthCache, HitAndReplaceMoveToFront) {
  WidthCache cache(3);
  cache.Insert(false, "a", 1);
  cache.Insert(false, "b", 2);
  cache.Insert(false, "c", 3);
  EXPECT_EQ(cache.KeysByRecency(), (Keys{{false, "c"}, {false, "b"}, {false, "a"}}));

  EXPECT_EQ(cache.Find(false, "a"), 1);
  EXPECT_EQ(cache.KeysByRecency(), (Keys{{false, "a"}, {false, "c"}, {false, "b"}}));

  cache.Insert(false, "b", 20);  // present: new value, to the front, nothing evicted
  EXPECT_EQ(cache.KeysByRecency(), (Keys{{false, "b"}, {false, "a"}, {false, "c"}}));
  EXPECT_EQ(cache.Find(false, "b"), 20);

  EXPECT_EQ(cache.Find(false, "missing"), std::nullopt);
  EXPECT_EQ(cache.KeysByRecency(), (Keys{{false, "b"}, {false, "a"}, {false, "c"}}))
      << "a miss changes nothing";

  cache.Insert(true, "a", 2);  // another key: the mode is part of it
  EXPECT_EQ(cache.KeysByRecency(), (Keys{{true, "a"}, {false, "b"}, {false, "a"}}));
  EXPECT_EQ(cache.Find(false, "a"), 1);
  EXPECT_EQ(cache.Find(true, "a"), 2);
  EXPECT_EQ(cache.Find(false, "c"), std::nullopt);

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
