#include "transport/body_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace transport {
namespace {

constexpr std::size_t kBlock = BodyBuffer::kBlockSize;

// Pieces of distinct bytes, so that a piece out of place or lost shows.
std::vector<std::string> Pieces(const std::vector<std::size_t>& sizes) {
  std::vector<std::string> pieces;
  char next = 'a';
  for (const std::size_t size : sizes) {
    pieces.emplace_back(size, next);
    next = next == 'z' ? 'a' : static_cast<char>(next + 1);
  }
  return pieces;
}

TEST(BodyBuffer, GivesBackTheBytesInOrderHoweverTheyCame) {
  struct Case {
    std::vector<std::size_t> sizes;
    std::size_t reserved;  // 0: no declared length
    const char* note;
  };
  const std::vector<Case> cases = {
      {{}, 0, "nothing"},
      {{5, 10}, 0, "small pieces"},
      {{kBlock - 1, 2, kBlock}, 0, "pieces across block boundaries"},
      {{3 * kBlock + 7}, 0, "one piece of several blocks"},
      {{10, 3 * kBlock}, 0, "a few bytes, then blocks"},
      {{kBlock, kBlock + 5}, 2 * kBlock + 5, "the declared length"},
      {{100, 200}, 100, "more than was declared"},
  };
  for (const Case& c : cases) {
    BodyBuffer buffer;
    if (c.reserved > 0) buffer.Reserve(c.reserved);
    std::string expected;
    for (const std::string& piece : Pieces(c.sizes)) {
      buffer.Append(piece);
      expected += piece;
    }
    EXPECT_EQ(buffer.size(), expected.size()) << c.note;
    const std::string body = buffer.Take();
    EXPECT_EQ(body.size(), expected.size()) << c.note;
    EXPECT_TRUE(body == expected) << c.note;
    EXPECT_TRUE(buffer.empty()) << c.note;
    EXPECT_TRUE(buffer.Take().empty()) << c.note;
  }
}

}  // namespace
}  // namespace transport
