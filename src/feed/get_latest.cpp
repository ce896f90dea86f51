/*
 * Performs one quote look-up: builds a fixed request, sends it through the given transport and
 * decodes the body into a quote list. Failures of the transport, the decoder or the answer's own
 * code come back as error texts, and so does a std::bad_alloc from the exchange or the decoding.
 */
#include "feed/get_latest.h"

#include <new>
#include <optional>
#include <string>

#include "feed/json_decode.h"

namespace feed {
namespace {

constexpr char kTooLargeToDecode[] = "the answer is too large to decode";
constexpr char kOutOfMemoryFetching[] = "out of memory while fetching the answer";

}  // namespace

HttpRequest BuildGetLatestRequest() {
  const std::string origin = std::string("https://") + kBankWebsiteHost;
  HttpRequest request;
  request.method = "POST";
  request.url = std::string("https://") + kQuoteApiHost + "/exchanges/ns/getLatest";
  // SetHeader rewrites names to canonical case, so "DNT" is stored as "Dnt" and "sec-ch-ua" as
  // "Sec-Ch-Ua".
  request.SetHeader("Accept", "*/*");
  request.SetHeader("Accept-Language", "zh-CN,zh;q=0.9,en;q=0.8,en-GB;q=0.7,en-US;q=0.6");
  request.SetHeader("Connection", "keep-alive");
  request.SetHeader("Content-Length", "0");
  request.SetHeader("DNT", "1");
  request.SetHeader("Origin", origin);
  request.SetHeader("Referer", origin + "/");
  request.SetHeader("Sec-Fetch-Dest", "empty");
  request.SetHeader("Sec-Fetch-Mode", "cors");
  request.SetHeader("Sec-Fetch-Site", "same-site");
  request.SetHeader("User-Agent",
                    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
                    "Gecko) Chrome/116.0.0.0 Safari/537.36 Edg/116.0.1938.76");
  request.SetHeader(
      "sec-ch-ua",
      "\"Chromium\";v=\"116\", \"Not)A;Brand\";v=\"24\", \"Microsoft Edge\";v=\"116\"");
  request.SetHeader("sec-ch-ua-mobile", "?0");
  request.SetHeader("sec-ch-ua-platform", "\"Windows\"");
  request.SetHeader("Content-Type", "application/json");
  return request;
}

text::Result<QuoteList> GetLatest(QuoteTransport& quoteClient) {
  using Quotes = text::Result<QuoteList>;
  // A transport reports its own failures to allocate; this catches what escapes one.
  std::optional<text::Result<HttpResponse>> exchanged;
  try {
    exchanged.emplace(quoteClient.Exchange(BuildGetLatestRequest()));
  } catch (const std::bad_alloc&) {
    return Quotes::Failure(kOutOfMemoryFetching);
  }
  text::Result<HttpResponse>& response = *exchanged;
  // This error is passed on unchanged, so the caller sees the transport's own wording.
  if (!response.ok()) return Quotes::Failure(std::move(response).error());

  // The status and header fields are deliberately ignored: only the body decides.
  try {
    text::Result<GetLatestBody> decoded = DecodeGetLatestBody(std::move(response.value().body));
    // Frees what is left of the response before more memory is needed. The reference response
    // dangles from here on and must not be used again.
    exchanged.reset();
    if (!decoded.ok()) return Quotes::Failure(std::move(decoded).error());
    GetLatestBody& body = decoded.value();
    if (body.Code != 0) {
      const std::string prefix = "resp code is " + std::to_string(body.Code) + ", body is ";
      std::string error;
      // The error quotes the whole answer, which may be large; reserving the full size first
      // avoids regrowing and copying it.
      error.reserve(prefix.size() + body.Data.Answer().size());
      error.append(prefix).append(body.Data.Answer());
      return Quotes::Failure(std::move(error));
    }
    return Quotes::Success(std::move(body.Data));
  } catch (const std::bad_alloc&) {
    // Leaving the try block has already destroyed the decoded body and any half-built error text,
    // so their memory is free again here.
    return Quotes::Failure(kTooLargeToDecode);
  }
}

}  // namespace feed
