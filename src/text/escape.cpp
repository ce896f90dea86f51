/*
 * Quotes text by decoding it one character at a time and copying or escaping each. AppendEscaped
 * serves both public functions; Quote advances by the byte count it returns, while QuoteCharAt
 * handles a single character and ignores it.
 */
#include "text/escape.h"

#include "text/unicode_tables.h"
#include "text/utf8.h"

namespace text {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHex(std::string& out, char32_t value, int digits) {
  // Writes the highest digit first: 0x1F with two digits shifts by 4, then by 0, giving "1f".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out.push_back(kHexDigits[(value >> shift) & 0xF]);
  }
}

char QuoteOf(QuoteStyle style) { return style == QuoteStyle::Double ? '"' : '\''; }

char ShortEscape(char32_t c, QuoteStyle style) {
  switch (c) {
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    // Zero means no short escape, so in the Single style this control falls through to "\x07".
    case '\a': return style == QuoteStyle::Double ? 'a' : 0;
    case '\v': return style == QuoteStyle::Double ? 'v' : 0;
    default: return 0;
  }
}

// Appends the character at `pos`, escaped; returns the number of bytes it took.
std::size_t AppendEscaped(std::string& out, std::string_view text, std::size_t pos,
                          QuoteStyle style) {
  const DecodedChar decoded = DecodeUtf8(text, pos);
  const char32_t c = decoded.value;
  // Tested first, because a bad byte decodes to U+FFFD and would lose its own value; 0xFF is
  // written as "\xff".
  if (!decoded.valid) {
    out += "\\x";
    AppendHex(out, static_cast<unsigned char>(text[pos]), 2);
  } else if (c == static_cast<char32_t>(QuoteOf(style)) || c == '\\') {
    out += '\\';
    out += static_cast<char>(c);
  } else if (c == ' ' || unicode::IsPrintable(c)) {
    out.append(text.substr(pos, decoded.length));
  } else if (const char escape = ShortEscape(c, style)) {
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
  return decoded.length;
}

}  // namespace

std::string Quote(std::string_view text, QuoteStyle style) {
  std::string out(1, QuoteOf(style));
  for (std::size_t pos = 0; pos < text.size();) pos += AppendEscaped(out, text, pos, style);
  out += QuoteOf(style);
  return out;
}

// `pos` must lie inside `text`, as DecodeUtf8 reads that byte unchecked.
std::string QuoteCharAt(std::string_view text, std::size_t pos, QuoteStyle style) {
  std::string out(1, QuoteOf(style));
  AppendEscaped(out, text, pos, style);
  out += QuoteOf(style);
  return out;
}

}  // namespace text
