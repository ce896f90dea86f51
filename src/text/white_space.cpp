/*
 * Trims by decoding the text once from the front, noting where its first and last characters that
 * are not white space lie.
 */
#include "text/white_space.h"

#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace text {

std::string_view TrimWhiteSpace(std::string_view text) {
  // With these starting values `first < end` fails when no such character is met.
  std::size_t first = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedChar decoded = DecodeUtf8(text, pos);
    if (!unicode::IsWhiteSpace(decoded.value)) {
      if (first == text.size()) first = pos;
      end = pos + decoded.length;
    }
    pos += decoded.length;
  }
  return first < end ? text.substr(first, end - first) : std::string_view{};
}

bool IsWhiteSpaceOnly(std::string_view text) { return TrimWhiteSpace(text).empty(); }

}  // namespace text
