#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace json {

// Both functions take text that CheckJsonSyntax has accepted and the position
// of a string literal's opening quote in it; they rely on that and check nothing.

/// Appends the literal's content to `out`, escapes decoded (a surrogate pair as
/// one character), each lone surrogate escape and each byte that is not part of
/// valid UTF-8 as U+FFFD. Returns the position just after the closing quote.
std::size_t AppendJsonString(std::string_view text, std::size_t at, std::string& out);

/// Position of the literal's closing quote.
std::size_t JsonStringEnd(std::string_view text, std::size_t at);

}  // namespace json
