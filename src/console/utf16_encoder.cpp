/*
 * Decodes UTF-8 writes into UTF-16, carrying an incomplete last character in pending_ from one
 * Encode to the next. Flush ends the stream by turning that remainder into replacement characters.
 */
#include "console/utf16_encoder.h"

#include "text/utf8.h"

namespace console {

using text::DecodedChar;
using text::DecodeUtf8;
using text::IncompleteTailLength;

std::u16string Utf16Encoder::Encode(std::string_view bytes) {
  std::string joined;
  if (!pending_.empty()) {
    joined = pending_ + std::string(bytes);
    // From here bytes views joined, which therefore has to live until the new tail is copied at
    // the end.
    bytes = joined;
  }
  const std::size_t held = IncompleteTailLength(bytes);
  const std::string_view complete = bytes.substr(0, bytes.size() - held);

  std::u16string units;
  units.reserve(complete.size());
  for (std::size_t pos = 0; pos < complete.size();) {
    const DecodedChar decoded = DecodeUtf8(complete, pos);
    pos += decoded.length;
    if (decoded.value < 0x10000) {
      units.push_back(static_cast<char16_t>(decoded.value));
    } else {
      // U+1F600 has offset 0xF600, which gives the pair 0xD83D, 0xDE00.
      const char32_t offset = decoded.value - 0x10000;
      units.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
    }
  }
  pending_ = std::string(bytes.substr(bytes.size() - held));
  return units;
}

std::u16string Utf16Encoder::Flush() {
  std::u16string replacements(pending_.size(), u'\uFFFD');
  pending_.clear();
  return replacements;
}

}  // namespace console
