/*
 * Renders text as a double-quoted literal in one pass: each step decodes one character, takes the
 * first form that fits it, and moves on by the decoded length. The order of the tests matters,
 * since later branches rely on earlier ones having taken their characters.
 */
#include "fxtally/quoted_text.h"

#include "console/utf8.h"
#include "table/unicode_tables.h"

namespace fxtally {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHex(std::string& out, char32_t value, int digits) {
  // Goes from the highest digit down and keeps leading zeros: 0x7 with two digits uses shifts 4
  // and 0 and gives "07".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHexDigits[(value >> shift) & 0xF]);
}

char ShortEscape(char32_t c) {
  switch (c) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    case '\v': return 'v';
    // Zero means no short form, which sends QuotedText on to its hexadecimal branches.
    default: return 0;
  }
}

}  // namespace

std::string QuotedText(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    const console::DecodedChar decoded = console::DecodeUtf8(text, pos);
    const char32_t c = decoded.value;
    if (!decoded.valid) {
      out += "\\x";
      AppendHex(out, static_cast<unsigned char>(text[pos]), 2);
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == ' ' || table::unicode::IsPrintable(c)) {
      out.append(text.substr(pos, decoded.length));
    } else if (const char escape = ShortEscape(c)) {
      out += '\\';
      out += escape;
    } else if (c < 0x80) {
      out += "\\x";
      AppendHex(out, c, 2);
    } else if (c < 0x10000) {
      out += "\\u";
      AppendHex(out, c, 4);
    } else {
      out += "\\U";
      AppendHex(out, c, 8);
    }
    pos += decoded.length;
  }
  out += '"';
  return out;
}

}  // namespace fxtally
