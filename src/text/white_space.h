#pragma once

#include <string_view>

namespace text {

/// `text` without the characters of the Unicode White_Space property at either end.
/// A byte that is not valid UTF-8 counts as U+FFFD, which is not white space.
std::string_view TrimWhiteSpace(std::string_view text);

/// True when `text` holds nothing but White_Space characters (also when it is empty).
bool IsWhiteSpaceOnly(std::string_view text);

}  // namespace text
