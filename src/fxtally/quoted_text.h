#pragma once

#include <string>
#include <string_view>

namespace fxtally {

/// `text` in double quotes with escapes, as the command line's messages show a value:
/// printable characters stay, '"' and '\' get a backslash, \a \b \f \n \r \t \v for
/// those controls, \xHH for other ASCII controls and for bytes that are not UTF-8,
/// \uHHHH or \UHHHHHHHH for other characters that do not print.
std::string QuotedText(std::string_view text);

}  // namespace fxtally
