#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "feed/http_exchange.h"
#include "text/result.h"

namespace trust {
class RootPool;
}

namespace transport {

/// What a QuoteClient is built from. Holding these costs nothing: the roots are read, and
/// libcurl and OpenSSL started, by the first exchange only.
struct QuoteClientSettings {
  /// The only trusted roots; must outlive the client.
  trust::RootPool* roots = nullptr;
  /// Test-only "HOST:PORT:ADDRESS:PORT" entries that send a connection for HOST:PORT to
  /// ADDRESS:PORT while the Host field and the TLS server name stay HOST. Empty in production.
  std::vector<std::string> connectTo;
  /// One limit over a whole exchange: every hop, the handshakes and the body read.
  std::chrono::milliseconds timeLimit{5000};
};

/// The settings of the program's `quoteClient`: `rootPool`, no mapping, 5 seconds.
QuoteClientSettings ProductionQuoteClientSettings();

/// `quoteClient`: HTTPS over libcurl and OpenSSL. HTTP/1.1 without ALPN, TLS 1.2 (ECDHE
/// suites only) or 1.3, no proxy whatever the environment says, no cookies, the request's
/// header fields exactly (the transport writes Host and, for a POST, its own
/// "Content-Length: 0"). A request without an "Accept-Encoding" of its own gets
/// "Accept-Encoding: gzip", and then an answer whose Content-Encoding is gzip (any letter
/// case) is undone as it arrives; no other coding is ever undone. The certificate must name
/// the host among its DNS names (or IP addresses); a subject common name never counts. Redirects
/// 301/302/303 (then GET without "Content-Type") and 307/308 (method kept) are followed on the same
/// connection, to https targets only, 10 requests at most. A redirect without "Location" is the
/// response. OpenSSL's configuration file (OPENSSL_CONF or the system's) is never read, and no TLS
/// key log is written whatever SSLKEYLOGFILE says.
///
/// Exchange fails with `Post "URL": cause` before the final response headers (a note added
/// when the time limit ran out), with the bare cause when reading the body failed (again
/// with a note for the time limit, or with a "gzip: ..." cause for corrupt gzip), and for a
/// decompressed body over 64 MiB. A response's header section may hold 10 MiB with the
/// pinned libcurl (patched: 8.14 allows 300 KiB and no setting raises it), 307,200 bytes
/// with a system libcurl; a longer one fails in the Post frame with libcurl's "Too large
/// response headers".
class QuoteClient final : public feed::QuoteTransport {
 public:
  /// Only stores `settings`.
  explicit QuoteClient(QuoteClientSettings settings);
  ~QuoteClient() override;
  QuoteClient(const QuoteClient&) = delete;
  QuoteClient& operator=(const QuoteClient&) = delete;

  text::Result<feed::HttpResponse> Exchange(const feed::HttpRequest& request) override;

 private:
  class Session;
  QuoteClientSettings settings_;
  std::unique_ptr<Session> session_;
};

}  // namespace transport
