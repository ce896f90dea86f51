#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace json {

/// Deepest nesting of arrays and objects that a JSON text may have.
inline constexpr std::size_t kMaxJsonDepth = 10000;

/// Checks that `text` is exactly one JSON value (RFC 8259), with only space, tab,
/// CR and LF around it. Returns an empty string when it is, else the message for
/// the first fault: "unexpected end of JSON input", or "invalid character 'c' <where it
/// was met>" (an opening bracket past kMaxJsonDepth is met "exceeded max depth").
std::string CheckJsonSyntax(std::string_view text);

}  // namespace json
