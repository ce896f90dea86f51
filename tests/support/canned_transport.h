#pragma once

#include <string>
#include <utility>
#include <vector>

#include "feed/http_exchange.h"

namespace feed::testing {

/// Records each request and answers every one with the same canned response or error.
class CannedTransport : public QuoteTransport {
 public:
  explicit CannedTransport(text::Result<HttpResponse> answer) : answer_(std::move(answer)) {}

  text::Result<HttpResponse> Exchange(const HttpRequest& request) override {
    requests.push_back(request);
    return answer_;
  }

  std::vector<HttpRequest> requests;

 private:
  text::Result<HttpResponse> answer_;
};

/// A transport whose every answer is `body` with `status` and `headers`.
inline CannedTransport Answering(std::string body, long status = 200,
                                 std::vector<std::pair<std::string, std::string>> headers = {}) {
  return CannedTransport(text::Result<HttpResponse>::Success(
      HttpResponse{status, std::move(headers), std::move(body)}));
}

/// A transport whose every exchange fails with `error`.
inline CannedTransport Failing(std::string error) {
  return CannedTransport(text::Result<HttpResponse>::Failure(std::move(error)));
}

}  // namespace feed::testing
