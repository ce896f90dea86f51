#pragma once

#include "feed/http_exchange.h"
#include "feed/quote_list.h"
#include "text/result.h"

namespace feed {

/// The host of the bank's quote API, and that of its public web site (Origin, Referer).
inline constexpr char kQuoteApiHost[] = "papi.icbc.com.cn";
inline constexpr char kBankWebsiteHost[] = "www.icbc.com.cn";

/// The request GetLatest sends: POST to https://kQuoteApiHost/exchanges/ns/getLatest, no
/// body, and the fifteen browser-like header fields in the order they are set.
HttpRequest BuildGetLatestRequest();

/// The one exchange with the quote API: POST, decode, check `code`.
/// Returns the quotes in answer order, or an error text (and no quotes); running out of
/// memory while fetching or decoding is such an error rather than an abort. The list keeps
/// the answer and decodes its records as they are visited.
text::Result<QuoteList> GetLatest(QuoteTransport& quoteClient);

}  // namespace feed
