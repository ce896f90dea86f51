#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

/// How a quoted text is delimited and which controls have a short escape.
enum class QuoteStyle {
  /// "…" with \" \\ and \a \b \f \n \r \t \v: how the command line shows a value.
  Double,
  /// '…' with \' \\ and \b \f \n \r \t: how a JSON syntax message shows a character.
  Single,
};

/// `text` between the quotes of `style`. Printable characters and the ASCII space stay as
/// they are; the quote and the backslash get a backslash; the controls of the style get
/// their short escape; other ASCII controls and each byte that is not valid UTF-8 become
/// \xHH, other characters that do not print \uHHHH or \UHHHHHHHH (lower-case hex).
std::string Quote(std::string_view text, QuoteStyle style);

/// The one character that starts at `pos` of `text` (a whole UTF-8 sequence, or a single
/// byte that does not start one), quoted like Quote.
std::string QuoteCharAt(std::string_view text, std::size_t pos, QuoteStyle style);

}  // namespace text
