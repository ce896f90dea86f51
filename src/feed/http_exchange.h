#pragma once

#include <string>
#include <utility>
#include <vector>

#include "text/result.h"

namespace feed {

/// A request ready to send. Header names are stored in canonical form, each once.
struct HttpRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;

  /// Stores `value` under the canonical form of `name`, replacing an earlier value.
  void SetHeader(std::string_view name, std::string_view value);
};

/// "content-type" -> "Content-Type", "DNT" -> "Dnt": first letter and letters after
/// a hyphen upper case, every other letter lower case.
std::string CanonicalHeaderName(std::string_view name);

struct HttpResponse {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // read to its end, gzip already undone
};

/// What GetLatest sends through. An error before the response headers reads
/// `Post "URL": cause`; an error while reading the body is the bare cause.
class QuoteTransport {
 public:
  virtual ~QuoteTransport() = default;
  virtual text::Result<HttpResponse> Exchange(const HttpRequest& request) = 0;
};

}  // namespace feed
