#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "feed/quote_list.h"
#include "feed/quote_records.h"
#include "text/result.h"

namespace feed {

/// The whole answer of the quote API, decoded. The list holds the answer's text; `message`,
/// which is never shown, stays there as a place until asked for.
struct GetLatestBody {
  std::int32_t Code = 0;
  QuoteList Data;
  /// Where the string literal of the `message` in force starts in Data.Answer(), if any.
  std::size_t messageAt = std::string::npos;

  /// `message` decoded; empty when the answer has none (or only null).
  std::string Message() const;
};

/// Decodes an answer of the quote API into a fresh GetLatestBody, which keeps `text`.
///
/// The whole text is checked for JSON syntax first; a syntax error is returned
/// as CheckJsonSyntax words it, and no type error is reported then. Keys select
/// fields exactly, else ignoring letter case (Unicode simple case folding, which
/// for these ASCII keys adds only U+017F for s and U+212A for k). A later
/// duplicate decodes over the earlier value: texts and `code` are replaced (a
/// later null keeps them), a later `data` null empties the list, and a later
/// `data` array is decoded element by element into the earlier records, the list
/// taking its length. `code` takes only a 32-bit integer literal; texts take a
/// string or null. Invalid UTF-8 and lone surrogate escapes in strings become
/// U+FFFD. The first type mismatch in document order is returned, naming the JSON
/// kind found, the record, the key path from the top and the expected type.
/// A top-level null gives an empty body. Memory beyond `text` stays fixed but for a
/// few words per `data` array that sets a field.
text::Result<GetLatestBody> DecodeGetLatestBody(std::string text);

/// Decodes the element of a `data` array that starts at `at` (white space may come
/// first) over `record`, in an answer that DecodeGetLatestBody has accepted: a string
/// replaces its field, null and unknown keys leave the record as it is. Returns where
/// the next element starts, or the position of the closing bracket.
std::size_t DecodeDataElement(std::string_view answer, std::size_t at, GetLatestData& record);

}  // namespace feed
