#pragma once

#include <vector>

#include "feed/quote_list.h"
#include "feed/quote_records.h"

namespace feed::testing {

/// The records of `list`, in order, each a copy.
std::vector<GetLatestData> Records(const QuoteList& list);

/// A list of `records` as an answer would bring them: written as the answer's JSON (every
/// text escaped as JSON asks, so valid UTF-8 comes back unchanged) and decoded.
QuoteList QuoteListOf(const std::vector<GetLatestData>& records);

}  // namespace feed::testing
