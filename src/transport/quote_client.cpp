#include "transport/quote_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>

#include "text/ascii.h"
#include "transport/body_buffer.h"
#include "transport/gzip_decoder.h"
#include "transport/response_head.h"
#include "transport/tls_policy.h"
#include "trust/root_pool.h"

namespace transport {
namespace {

using Clock = std::chrono::steady_clock;
using feed::HttpRequest;
using feed::HttpResponse;

constexpr int kMaxRequests = 10;
constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;
constexpr char kHeaderTimeoutNote[] =
    " (the client's time limit ran out while awaiting the response headers)";
constexpr char kBodyTimeoutNote[] =
    " (the client's time limit or a cancellation ran out while the body was being read)";
constexpr char kBodyTooLarge[] = "response body larger than the 64 MiB limit";
constexpr char kHeadersOutOfMemory[] = "out of memory while reading the response headers";
constexpr char kBodyOutOfMemory[] = "out of memory while reading the response body";

/// "POST" -> "Post": the method word that opens a transport error.
std::string MethodWord(std::string_view method) {
  if (method.empty()) return {};
  return method.front() + text::AsciiLowered(method.substr(1));
}

std::string Framed(std::string_view method, std::string_view url, std::string_view cause) {
  std::string error = MethodWord(method);
  error.append(" \"").append(url).append("\": ").append(cause);
  return error;
}

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

/// Appends `line`; false when libcurl is out of memory (the list is then unchanged).
bool Append(Slist& list, const std::string& line) {
  curl_slist* longer = curl_slist_append(list.get(), line.c_str());
  if (!longer) return false;
  (void)list.release();
  list.reset(longer);
  return true;
}

/// The host of `url`, IPv6 brackets removed; empty when libcurl cannot parse it.
std::string HostOf(const std::string& url) {
  CURLU* parsed = curl_url();
  char* host = nullptr;
  std::string result;
  if (parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    result = host;
  }
  curl_free(host);
  curl_url_cleanup(parsed);
  if (result.size() > 2 && result.front() == '[' && result.back() == ']') {
    result = result.substr(1, result.size() - 2);
  }
  return result;
}

#if FXTALLY_SYSTEM_TLS_LIBS && !defined(_WIN32)
/// A system libcurl opens the file that SSLKEYLOGFILE names in curl_global_init, and only
/// there, to write every TLS secret into it; hidden for that call, the variable is back after.
/// The libcurl that the project builds itself never opens a key log.
void GlobalInitWithoutKeyLog() {
  const char* keyLog = std::getenv("SSLKEYLOGFILE");
  const std::optional<std::string> saved =
      keyLog ? std::optional<std::string>(keyLog) : std::nullopt;
  if (saved) unsetenv("SSLKEYLOGFILE");
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (saved) setenv("SSLKEYLOGFILE", saved->c_str(), 1);
}
#else
void GlobalInitWithoutKeyLog() { curl_global_init(CURL_GLOBAL_DEFAULT); }
#endif

/// Starts libcurl once per process, with OpenSSL kept from the machine's configuration.
void StartLibcurl() {
  static std::once_flag started;
  std::call_once(started, [] {
    KeepMachineConfigurationOut();
    GlobalInitWithoutKeyLog();
  });
}

}  // namespace

QuoteClientSettings ProductionQuoteClientSettings() {
  return {&trust::ProcessRootPool(), {}, std::chrono::seconds(5)};
}

/// One easy handle, kept for the client's life so that a redirect reuses the connection.
class QuoteClient::Session {
 public:
  explicit Session(const QuoteClientSettings& settings) : roots_(settings.roots) {
    handle_ = curl_easy_init();
    if (!handle_) {
      setupError_ = "cannot start libcurl";
      return;
    }
    for (const std::string& entry : settings.connectTo) {
      if (!Append(connectTo_, entry)) setupError_ = curl_easy_strerror(CURLE_OUT_OF_MEMORY);
    }
    CURLcode rc = CURLE_OK;
    const auto set = [&rc](CURLcode result) {
      if (rc == CURLE_OK) rc = result;
    };
    // curl restores the previous SIGPIPE handler after each transfer; main() ignores it.
    set(curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L));
    // Without it a hanging name look-up holds the call past the limit.
    set(curl_easy_setopt(handle_, CURLOPT_QUICK_EXIT, 1L));
    set(curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, error_));
    set(curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    set(curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 0L));
    // "" rather than unset: an unset proxy lets the *_proxy variables in. A libcurl built
    // without proxy code (ours) knows neither option, and so can never use a proxy.
    const auto setProxyOption = [&set](CURLcode result) {
      set(result == CURLE_UNKNOWN_OPTION ? CURLE_OK : result);
    };
    setProxyOption(curl_easy_setopt(handle_, CURLOPT_PROXY, ""));
    setProxyOption(curl_easy_setopt(handle_, CURLOPT_NOPROXY, "*"));
    set(curl_easy_setopt(handle_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1)));
    // HTTP/1.1 alone still offers "http/1.1" by ALPN.
    set(curl_easy_setopt(handle_, CURLOPT_SSL_ENABLE_ALPN, 0L));
    // Content codings are ours to undo (gzip only), never libcurl's.
    set(curl_easy_setopt(handle_, CURLOPT_HTTP_CONTENT_DECODING, 0L));
    set(curl_easy_setopt(handle_, CURLOPT_SSLVERSION,
                         static_cast<long>(CURL_SSLVERSION_TLSv1_2) |
                             static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3)));
    set(curl_easy_setopt(handle_, CURLOPT_SSL_CIPHER_LIST, kTls12Ciphers));
    set(curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L));
    // Unless cleared, curl loads the system bundle into the store we install.
    set(curl_easy_setopt(handle_, CURLOPT_CAINFO, static_cast<char*>(nullptr)));
    set(curl_easy_setopt(handle_, CURLOPT_CAPATH, static_cast<char*>(nullptr)));
    set(curl_easy_setopt(handle_, CURLOPT_CA_CACHE_TIMEOUT, 0L));
    // curl would otherwise let a chain end at any certificate of the store.
    set(curl_easy_setopt(handle_, CURLOPT_SSL_OPTIONS,
                         static_cast<long>(CURLSSLOPT_NO_PARTIALCHAIN)));
    set(curl_easy_setopt(handle_, CURLOPT_SSL_CTX_FUNCTION, &Session::ConfigureTls));
    set(curl_easy_setopt(handle_, CURLOPT_SSL_CTX_DATA, this));
    set(curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &Session::OnHeaderLine));
    set(curl_easy_setopt(handle_, CURLOPT_HEADERDATA, this));
    set(curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &Session::OnBodyBytes));
    set(curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this));
    if (connectTo_) set(curl_easy_setopt(handle_, CURLOPT_CONNECT_TO, connectTo_.get()));
    if (rc != CURLE_OK && setupError_.empty()) setupError_ = curl_easy_strerror(rc);
  }

  ~Session() { curl_easy_cleanup(handle_); }

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  text::Result<HttpResponse> Exchange(const HttpRequest& request, Clock::time_point deadline);

 private:
  /// What one request of an exchange brought back.
  struct Hop {
    ResponseHead head;
    BodyBuffer body;                    // plain, gzip already undone
    std::unique_ptr<GzipDecoder> gzip;  // made with the first body bytes of a gzip answer
    std::string failure;                // our own cause, when a callback stopped the transfer
  };

  static CURLcode ConfigureTls(CURL* handle, void* sslContext, void* self);
  static std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t OnBodyBytes(char* data, std::size_t size, std::size_t count, void* self);
  bool PrepareBody();
  bool KeepBodyBytes(std::string_view bytes);
  bool TakeBodyBytes(std::string_view bytes);

  CURLcode Perform(const std::string& url, bool get, const Slist& headers, Clock::duration left);

  trust::RootPool* roots_;  // without roots every handshake fails verification
  CURL* handle_ = nullptr;
  Slist connectTo_;
  std::string setupError_;
  char error_[CURL_ERROR_SIZE] = {};
  std::string host_;           // of the URL being requested, for the certificate check
  bool askedForGzip_ = false;  // only then is a gzip answer undone
  Hop hop_;
};

CURLcode QuoteClient::Session::ConfigureTls(CURL*, void* sslContext, void* self) {
  auto* session = static_cast<Session*>(self);
  // A redirect to another host opens a new connection, and so comes through here again.
  switch (ApplyTlsPolicy(static_cast<SSL_CTX*>(sslContext), session->roots_, session->host_)) {
    case TlsPolicyFault::None: return CURLE_OK;
    case TlsPolicyFault::NoRoots: return CURLE_SSL_CACERT_BADFILE;
    case TlsPolicyFault::Groups: return CURLE_SSL_CIPHER;
    case TlsPolicyFault::Purpose:
    case TlsPolicyFault::HostCheck: break;
  }
  return CURLE_SSL_CONNECT_ERROR;
}

std::size_t QuoteClient::Session::OnHeaderLine(char* data, std::size_t size, std::size_t count,
                                               void* self) {
  auto* session = static_cast<Session*>(self);
  Hop& hop = session->hop_;
  const std::size_t bytes = size * count;
  // No exception may cross libcurl's C frames.
  try {
    const bool wasComplete = hop.head.complete();
    hop.head.AddLine(std::string_view(data, bytes));
    if (!wasComplete && hop.head.complete() && !session->PrepareBody()) return 0;
  } catch (const std::bad_alloc&) {
    hop.failure = kHeadersOutOfMemory;
    return 0;
  }
  return bytes;
}

// Sizes the body once from a plain answer's declared length; a declared length past the
// limit ends the exchange before a byte of the body is read, as the body would later.
bool QuoteClient::Session::PrepareBody() {
  if (hop_.head.IsRedirect() || (askedForGzip_ && hop_.head.GzipCoded())) return true;
  const std::optional<std::uint64_t> declared = hop_.head.ContentLength();
  if (!declared) return true;
  if (*declared > kMaxBodyBytes) {
    hop_.failure = kBodyTooLarge;
    return false;
  }
  hop_.body.Reserve(static_cast<std::size_t>(*declared));
  return true;
}

// Appends plain body bytes within the size limit.
bool QuoteClient::Session::KeepBodyBytes(std::string_view bytes) {
  if (bytes.size() > kMaxBodyBytes - hop_.body.size()) {
    hop_.failure = kBodyTooLarge;
    return false;
  }
  hop_.body.Append(bytes);
  return true;
}

// Takes body bytes as they come off the wire, undoing gzip when this answer is so coded.
bool QuoteClient::Session::TakeBodyBytes(std::string_view bytes) {
  if (!hop_.gzip && hop_.body.empty() && askedForGzip_ && hop_.head.GzipCoded() &&
      !hop_.head.IsRedirect()) {
    hop_.gzip = std::make_unique<GzipDecoder>();
  }
  if (!hop_.gzip) return KeepBodyBytes(bytes);
  hop_.gzip->Give(bytes);
  for (;;) {
    const text::Result<std::string_view> plain = hop_.gzip->Read();
    if (!plain.ok()) {
      hop_.failure = plain.error();
      return false;
    }
    if (plain.value().empty()) return true;
    if (!KeepBodyBytes(plain.value())) return false;
  }
}

std::size_t QuoteClient::Session::OnBodyBytes(char* data, std::size_t size, std::size_t count,
                                              void* self) {
  auto* session = static_cast<Session*>(self);
  const std::size_t bytes = size * count;
  try {
    return session->TakeBodyBytes(std::string_view(data, bytes)) ? bytes : CURL_WRITEFUNC_ERROR;
  } catch (const std::bad_alloc&) {
    session->hop_.failure = kBodyOutOfMemory;
    return CURL_WRITEFUNC_ERROR;
  }
}

CURLcode QuoteClient::Session::Perform(const std::string& url, bool get, const Slist& headers,
                                       Clock::duration left) {
  CURLcode rc = CURLE_OK;
  const auto set = [&rc](CURLcode result) {
    if (rc == CURLE_OK) rc = result;
  };
  // Never 0, which would mean no limit at all.
  const long leftMs = std::max<long>(
      1, static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
  set(curl_easy_setopt(handle_, CURLOPT_URL, url.c_str()));
  host_ = HostOf(url);
  if (get) {
    set(curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L));
  } else {
    // A POST needs an explicit empty body: CURLOPT_POST alone reads standard input, chunked.
    set(curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE, 0L));
    set(curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, ""));
  }
  set(curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headers.get()));
  set(curl_easy_setopt(handle_, CURLOPT_TIMEOUT_MS, leftMs));
  hop_ = Hop{};
  error_[0] = '\0';
  if (rc != CURLE_OK) return rc;
  rc = curl_easy_perform(handle_);
  // The list dies with this hop; the handle must not keep pointing at it.
  curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  return rc;
}

text::Result<HttpResponse> QuoteClient::Session::Exchange(const HttpRequest& request,
                                                          Clock::time_point deadline) {
  using Response = text::Result<HttpResponse>;
  std::string url = request.url;
  if (!setupError_.empty()) return Response::Failure(Framed(request.method, url, setupError_));
  if (request.method != "POST" && request.method != "GET") {
    return Response::Failure(
        Framed(request.method, url, "unsupported request method " + request.method));
  }
  bool get = request.method == "GET";
  bool keepContentType = !get;
  // Like a browser's transport: gzip is asked for, and undone, unless the caller chose a coding.
  askedForGzip_ = std::none_of(request.headers.begin(), request.headers.end(),
                               [](const auto& field) { return field.first == "Accept-Encoding"; });
  for (int sent = 1;; ++sent) {
    const Clock::duration left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
      return Response::Failure(
          Framed(request.method, url,
                 std::string(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)) + kHeaderTimeoutNote));
    }
    Slist headers;
    bool listed = true;
    for (const auto& [name, value] : request.headers) {
      // libcurl writes its own "Content-Length: 0" for the empty POST body, and none for a GET.
      if (name == "Content-Length" || (name == "Content-Type" && !keepContentType)) continue;
      // "Name;" is how libcurl sends a field with an empty value.
      std::string line = name;
      line.append(value.empty() ? ";" : ": ").append(value);
      listed = listed && Append(headers, line);
    }
    if (askedForGzip_) listed = listed && Append(headers, "Accept-Encoding: gzip");
    const CURLcode rc = listed ? Perform(url, get, headers, left) : CURLE_OUT_OF_MEMORY;
    const bool redirect = hop_.head.IsRedirect();
    if (rc != CURLE_OK) {
      std::string cause = !hop_.failure.empty() ? hop_.failure
                          : error_[0] != '\0'   ? error_
                                                : curl_easy_strerror(rc);
      const bool timedOut = rc == CURLE_OPERATION_TIMEDOUT;
      if (hop_.head.complete() && !redirect) {
        return Response::Failure(timedOut ? cause + kBodyTimeoutNote : cause);
      }
      return Response::Failure(
          Framed(request.method, url, timedOut ? cause + kHeaderTimeoutNote : cause));
    }
    if (!redirect) {
      if (hop_.gzip) {
        // A body cut short inside a member is as broken as a corrupt one.
        const text::Result<std::uint64_t> end = hop_.gzip->Finish();
        if (!end.ok()) return Response::Failure(end.error());
        hop_.head.ForgetCoding();
      }
      long status = 0;
      curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
      return Response::Success({status, hop_.head.TakeFields(), hop_.body.Take()});
    }
    char* target = nullptr;
    if (curl_easy_getinfo(handle_, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || !target) {
      return Response::Failure(Framed(request.method, url, "cannot resolve the redirect target"));
    }
    if (sent == kMaxRequests) {
      return Response::Failure(Framed(request.method, target, "stopped after 10 redirects"));
    }
    // Following anything but https would hand the answer to an unauthenticated peer.
    if (!text::EqualsIgnoringAsciiCase(std::string_view(target).substr(0, 8), "https://")) {
      return Response::Failure(
          Framed(request.method, target, "refusing to follow a redirect away from https"));
    }
    url = target;
    if (hop_.head.status() == 301 || hop_.head.status() == 302 || hop_.head.status() == 303) {
      get = true;
      keepContentType = false;
    }
  }
}

QuoteClient::QuoteClient(QuoteClientSettings settings) : settings_(std::move(settings)) {}

QuoteClient::~QuoteClient() = default;

text::Result<HttpResponse> QuoteClient::Exchange(const HttpRequest& request) {
  const Clock::time_point deadline = Clock::now() + settings_.timeLimit;
  if (!session_) {
    // Started here, not at construction: a run that prints the banner or stops at the
    // command line starts neither libcurl nor OpenSSL.
    StartLibcurl();
    session_ = std::make_unique<Session>(settings_);
  }
  return session_->Exchange(request, deadline);
}

}  // namespace transport
