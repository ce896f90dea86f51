/*
 * Checks, from a table of samples, which characters QuotedText keeps and which it turns into
 * escapes inside double quotes.
 */
#include <gtest/gtest.h>

#include "fxtally/quoted_text.h"

namespace {

TEST(QuotedText, EscapesWhatDoesNotPrint) {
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
  for (const auto& c : cases) EXPECT_EQ(fxtally::QuotedText(c.text), c.expected) << c.note;
}

}  // namespace
