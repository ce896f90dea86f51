/*
 * Checks how ConsoleChunkLength cuts UTF-16 text into pieces for separate writes. One test pins
 * single cuts by table; the other drives the function in the loop a writer would use, taking a
 * chunk off the front until nothing is left.
 */
#include "console/utf16_chunks.h"

#include <gtest/gtest.h>

#include <string>

namespace console {
namespace {

TEST(ConsoleChunkLength, NeverEndsBetweenTheHalvesOfAPair) {
  const std::u16string pair = u"\U0001F600";  // D83D DE00
  // In the fourth case the limit falls after D83D, the first half of the pair, so the cut moves
  // back from 4 to 3.
  const struct {
    std::u16string units;
    std::size_t limit;
    std::size_t expected;
    const char* note;
  } cases[] = {
      {u"", 4, 0, "nothing to write"},
      {u"abc", 4, 3, "all of it fits"},
      {u"abcdef", 4, 4, "cut at the limit"},
      {u"abc" + pair, 4, 3, "the pair would be cut: it waits for the next write"},
      {u"ab" + pair, 4, 4, "the pair fits whole"},
      {pair + u"x", 1, 1, "a limit of one still makes progress"},
      {u"abc\xDC00x", 4, 4, "a lone low surrogate is no reason to stop short"},
      {u"abc", 0, 1, "a limit of zero counts as one"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConsoleChunkLength(c.units, c.limit), c.expected) << c.note;
  }
}

TEST(ConsoleChunkLength, ChunksCoverTheTextAndKeepEveryPairWhole) {
  std::u16string text;
  // 17 pairs and 33 single units, 67 units in all, so the limits meet pairs at varying offsets.
  for (int i = 0; i < 50; ++i) text += i % 3 == 0 ? u"\U00020000" : u"\u5E01";
  for (std::size_t limit = 1; limit < 9; ++limit) {
    std::u16string joined;
    for (std::u16string_view rest = text; !rest.empty();) {
      const std::size_t length = ConsoleChunkLength(rest, limit);
      // A length of zero would keep this loop running forever, hence the fatal check.
      ASSERT_GT(length, 0u);
      const char16_t last = rest[length - 1];
      // A chunk of one unit may be half a pair, as at limit 1, where progress comes first.
      if (length > 1) {
        EXPECT_FALSE(last >= 0xD800 && last <= 0xDBFF) << "limit " << limit;
      }
      joined += rest.substr(0, length);
      rest.remove_prefix(length);
    }
    EXPECT_EQ(joined, text) << "limit " << limit;
  }
}

}  // namespace
}  // namespace console
