#include <gtest/gtest.h>

#include "text/escape.h"

namespace {

TEST(Quote, DoubleStyleEscapesWhatDoesNotPrint) {
  const struct {
    std::string text;
    std::string expected;
    const char* note;
  } cases[] = {
      {"", "\"\"", "empty"},
      {"yes", "\"yes\"", "plain"},
      {"a b", "\"a b\"", "ASCII space prints"},
      {"\"\\", "\"\\\"\\\\\"", "quote and backslash"},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\"", "short escapes"},
      {std::string("\x00\x1b\x7f", 3), "\"\\x00\\x1b\\x7f\"", "other ASCII controls"},
      {"\xFF\xE4\xB8", "\"\\xff\\xe4\\xb8\"", "bytes that are not UTF-8, one escape each"},
      {"是", "\"是\"", "letters of any script"},
      {"e\u0301", "\"e\u0301\"", "combining mark prints"},
      {"€½", "\"€½\"", "symbols and numbers"},
      {"\u00A0", "\"\\u00a0\"", "no-break space does not print"},
      {"\u3000", "\"\\u3000\"", "ideographic space does not print"},
      {"\u200B\u0085", "\"\\u200b\\u0085\"", "format and C1 control"},
      {"\U000E0001", "\"\\U000e0001\"", "format character beyond the BMP"},
      {"\xF3\xB0\x80\x80", "\"\\U000f0000\"", "private use does not print"},
      {"\xF1\x80\x80\x80", "\"\\U00040000\"", "unassigned code point does not print"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::Quote(c.text, text::QuoteStyle::Double), c.expected) << c.note;
  }
}

TEST(Quote, SingleStyleDiffersInItsQuoteAndShortEscapes) {
  const struct {
    std::string text;
    std::string expected;
    const char* note;
  } cases[] = {
      {"'\\\"", "'\\'\\\\\"'", "its own quote and the backslash escaped, the other quote not"},
      {"\b\f\n\r\t", "'\\b\\f\\n\\r\\t'", "short escapes"},
      {"\a\v", "'\\x07\\x0b'", "no short escape for bell and vertical tab"},
      {"\xFF", "'\\xff'", "a byte that is not UTF-8"},
      {"服", "'服'", "a printable character"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::Quote(c.text, text::QuoteStyle::Single), c.expected) << c.note;
  }
}

TEST(Quote, CharAtTakesOneWholeCharacter) {
  const std::string line = "a\xE6\x9C\x8D\xE4\xB8";
  EXPECT_EQ(text::QuoteCharAt(line, 1, text::QuoteStyle::Single), "'服'");
  EXPECT_EQ(text::QuoteCharAt(line, 4, text::QuoteStyle::Single), "'\\xe4'") << "cut short";
  EXPECT_EQ(text::QuoteCharAt(line, 0, text::QuoteStyle::Double), "\"a\"");
}

}  // namespace
