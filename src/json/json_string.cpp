#include "json/json_string.h"

#include <cstring>

#include "text/utf8.h"

namespace json {
namespace {

char32_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<char32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<char32_t>(c - 'a' + 10);
  return static_cast<char32_t>(c - 'A' + 10);
}

char32_t Hex4(std::string_view text, std::size_t at) {
  char32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 4 | HexDigit(text[at + i]);
  return value;
}

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// `at` is at a backslash; returns the position after the escape, or after both
// escapes of a surrogate pair.
std::size_t AppendEscape(std::string_view text, std::size_t at, std::string& out) {
  const char escape = text[at + 1];
  switch (escape) {
    case 'b': out.push_back('\b'); return at + 2;
    case 'f': out.push_back('\f'); return at + 2;
    case 'n': out.push_back('\n'); return at + 2;
    case 'r': out.push_back('\r'); return at + 2;
    case 't': out.push_back('\t'); return at + 2;
    case 'u': break;
    default: out.push_back(escape); return at + 2;  // " \ /
  }
  const char32_t unit = Hex4(text, at + 2);
  const std::size_t next = at + 6;
  if (IsHighSurrogate(unit) && text.substr(next, 2) == "\\u") {
    const char32_t low = Hex4(text, next + 2);
    if (IsLowSurrogate(low)) {
      text::AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      return next + 6;
    }
  }
  // A lone half of a pair; the escape after it, if any, is read on its own.
  const bool lone = IsHighSurrogate(unit) || IsLowSurrogate(unit);
  text::AppendUtf8(out, lone ? text::kReplacementCharacter : unit);
  return next;
}

}  // namespace

std::size_t AppendJsonString(std::string_view text, std::size_t at, std::string& out) {
  std::size_t pos = at + 1;
  std::size_t run = pos;  // start of the bytes not yet copied
  for (;;) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c == '"') break;
    if (c < 0x80 && c != '\\') {
      ++pos;
      continue;
    }
    if (c >= 0x80) {
      const text::DecodedChar decoded = text::DecodeUtf8(text, pos);
      if (decoded.valid) {
        pos += decoded.length;
        continue;
      }
      out.append(text, run, pos - run);
      text::AppendUtf8(out, text::kReplacementCharacter);
      ++pos;
    } else {
      out.append(text, run, pos - run);
      pos = AppendEscape(text, pos, out);
    }
    run = pos;
  }
  out.append(text, run, pos - run);
  return pos + 1;
}

std::size_t JsonStringEnd(std::string_view text, std::size_t at) {
  const char* const data = text.data();
  const char* from = data + at + 1;
  for (;;) {
    // memchr runs far ahead of a byte loop. A quote is escaped only after an odd
    // number of backslashes; the opening quote ends the count.
    const auto* quote = static_cast<const char*>(
        std::memchr(from, '"', text.size() - static_cast<std::size_t>(from - data)));
    std::ptrdiff_t backslashes = 0;
    while (quote[-1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return static_cast<std::size_t>(quote - data);
    from = quote + 1;
  }
}

}  // namespace json
