#include <gtest/gtest.h>

#include "text/utf8.h"

namespace {

struct DecodeCase {
  std::string bytes;
  std::u32string expected;  // one entry per decoding step
  const char* note;
};

TEST(DecodeUtf8, EveryBadByteIsOneReplacement) {
  const DecodeCase cases[] = {
      {"a", U"a", "ASCII"},
      {"\xE4\xB8\xAD", U"\u4E2D", "three-byte ideograph"},
      {"\xF0\x9F\x98\x80", U"\U0001F600", "four-byte emoji"},
      {"\xE4\xB8", U"\uFFFD\uFFFD", "truncated sequence: one per byte"},
      {"\xC0\xAF", U"\uFFFD\uFFFD", "overlong slash"},
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", "encoded surrogate"},
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", "above U+10FFFF"},
      {"\xFF", U"\uFFFD", "never a lead byte"},
      {"\x80\x41", U"\uFFFDA", "stray continuation, then ASCII"},
      {"\xE4\x41", U"\uFFFDA", "lead byte cut by ASCII"},
  };
  for (const auto& c : cases) {
    std::u32string decoded;
    for (std::size_t pos = 0; pos < c.bytes.size();) {
      const auto step = text::DecodeUtf8(c.bytes, pos);
      decoded += step.value;
      pos += step.length;
    }
    EXPECT_EQ(decoded, c.expected) << c.note;
    EXPECT_EQ(text::IsValidUtf8(c.bytes), c.expected.find(U'\uFFFD') == std::u32string::npos)
        << c.note;
  }
}

TEST(IncompleteTailLength, OnlyValidPrefixesAreHeld) {
  const struct {
    std::string bytes;
    std::size_t expected;
    const char* note;
  } cases[] = {
      {"", 0, "empty"},
      {"ab", 0, "complete ASCII"},
      {"a\xE4", 1, "lead byte alone"},
      {"a\xE4\xB8", 2, "two of three"},
      {"\xF0\x9F\x98", 3, "three of four"},
      {"\xE4\xB8\xAD", 0, "complete character"},
      {"\xE0\x80", 0, "overlong start is not a prefix"},
      {"\xED\xA0", 0, "surrogate start is not a prefix"},
      {"\xFF", 0, "invalid byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::IncompleteTailLength(c.bytes), c.expected) << c.note;
}

TEST(AppendUtf8, RoundTripsEveryLength) {
  for (const char32_t value : {U'A', U'\u00E9', U'\u4E2D', U'\U0001F600', U'\U0010FFFF'}) {
    std::string encoded;
    text::AppendUtf8(encoded, value);
    const auto decoded = text::DecodeUtf8(encoded, 0);
    EXPECT_TRUE(decoded.valid);
    EXPECT_EQ(decoded.value, value);
    EXPECT_EQ(decoded.length, encoded.size());
  }
}

}  // namespace
