#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

/// True for the bytes 0x80..0xBF, which only continue a sequence.
constexpr bool IsUtf8Continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

/// One step of UTF-8 decoding: the code point and how many bytes it took.
struct DecodedChar {
  char32_t value;
  std::size_t length;
  bool valid;
};

/// Decodes the character that starts at `pos` (which must be inside `text`).
/// A byte that does not start a complete, shortest-form, non-surrogate sequence
/// yields U+FFFD with length 1, so every bad byte counts as one replacement.
DecodedChar DecodeUtf8(std::string_view text, std::size_t pos);

/// Length of a trailing sequence that is valid so far but cut short (0 to 3).
std::size_t IncompleteTailLength(std::string_view text);

/// True when every byte of `text` belongs to a valid UTF-8 sequence.
bool IsValidUtf8(std::string_view text);

/// Appends the UTF-8 encoding of `value` (which must be a scalar value).
void AppendUtf8(std::string& out, char32_t value);

}  // namespace text
