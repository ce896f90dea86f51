/*
 * Checks the UTF-8 to UTF-16 encoder as a stream: bytes of an unfinished character are held from
 * one Encode call to the next, and Flush ends the stream. Tests of independent input use a new
 * encoder for each case, so that held bytes cannot leak between them.
 */
#include <gtest/gtest.h>

#include "console/utf16_encoder.h"

namespace {

TEST(Utf16Encoder, ConvertsWholeText) {
  console::Utf16Encoder encoder;
  EXPECT_EQ(encoder.Encode("币种 USD\n"), u"币种 USD\n");
  EXPECT_EQ(encoder.Encode("\xF0\x9F\x98\x80"), u"\U0001F600") << "surrogate pair";
}

TEST(Utf16Encoder, HoldsBackCharacterSplitBetweenWrites) {
  // 3 + 4 + 3 bytes, so the cuts run from 0 to 10, with an empty write at either end.
  const std::string text = "汇\xF0\x9F\x98\x80率";
  // Every split point: the pieces together must show exactly the whole text.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    console::Utf16Encoder encoder;
    std::u16string joined = encoder.Encode(text.substr(0, cut));
    joined += encoder.Encode(text.substr(cut));
    EXPECT_EQ(joined, u"汇\U0001F600率") << "cut at " << cut;
  }
}

TEST(Utf16Encoder, InvalidBytesShowAsReplacement) {
  // Each bad byte gives its own replacement, so E4 B8 before "x" gives two. The literals are split
  // because "\xFFb" would read as one longer escape.
  const struct {
    std::string bytes;
    std::u16string expected;
    const char* note;
  } cases[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb", "invalid byte"},
      {"\xE4\xB8"
       "x",
       u"\uFFFD\uFFFDx", "truncated sequence inside one write"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "encoded surrogate"},
  };
  for (const auto& c : cases) {
    console::Utf16Encoder encoder;
    EXPECT_EQ(encoder.Encode(c.bytes), c.expected) << c.note;
  }
}

TEST(Utf16Encoder, HeldBytesThatNeverCompleteBecomeReplacements) {
  console::Utf16Encoder encoder;
  EXPECT_EQ(encoder.Encode("a\xE4\xB8"), u"a");
  EXPECT_EQ(encoder.Encode("b"), u"\uFFFD\uFFFDb");
  EXPECT_EQ(encoder.Encode("c\xF0\x9F"), u"c");
  EXPECT_EQ(encoder.Flush(), u"\uFFFD\uFFFD") << "the end of the stream";
  // The first Flush has emptied the encoder, so nothing is reported twice.
  EXPECT_EQ(encoder.Flush(), u"");
}

}  // namespace
