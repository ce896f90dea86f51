#pragma once

#include <string>
#include <string_view>

namespace console {

/// Turns a stream of UTF-8 writes into UTF-16 for a console. A character split
/// between two writes is held back and shown whole with the next write; bytes that
/// are not valid UTF-8 become U+FFFD.
class Utf16Encoder {
 public:
  std::u16string Encode(std::string_view bytes);

  /// What is still held back, as one U+FFFD per byte: for the end of the stream.
  std::u16string Flush();

 private:
  std::string pending_;  // the start of a cut-short character, at most three bytes
};

}  // namespace console
