#pragma once

#include <string_view>

#include "feed/quote_records.h"
#include "text/result.h"

namespace feed {

/// Decodes an answer of the quote API into a fresh GetLatestBody.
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
/// U+FFFD. A type mismatch does not stop decoding: the first one in document
/// order is returned once the whole text has been decoded, naming the JSON kind
/// found, the record, the key path from the top and the expected type.
/// A top-level null gives an empty body.
text::Result<GetLatestBody> DecodeGetLatestBody(std::string_view text);

}  // namespace feed
