#include "transport/quote_client.h"

#include <curl/curlver.h>
#include <gtest/gtest.h>
#include <openssl/opensslv.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "feed/get_latest.h"
#include "support/local_https.h"
#include "support/memory_limit.h"
#include "support/root_certificates.h"
#include "trust/root_pool.h"

namespace transport {
namespace {

using feed::BuildGetLatestRequest;
using feed::GetLatest;
using feed::HttpRequest;
using feed::HttpResponse;
using trust::caRootsPEM;
using trust::ProcessRootPool;
using trust::RootPool;

using testing::LocalHttpsServer;

// Causes worded by the libcurl and OpenSSL that the project builds, or by the system's.
constexpr bool kPinnedTlsStack = !FXTALLY_SYSTEM_TLS_LIBS;
constexpr char kFrame[] = "Post \"https://papi.icbc.com.cn/exchanges/ns/getLatest\": ";
constexpr char kHeaderNote[] =
    " (the client's time limit ran out while awaiting the response headers)";
constexpr char kBodyNote[] =
    " (the client's time limit or a cancellation ran out while the body was being read)";

/// A request as it arrived: request line, header lines (sorted), body.
struct WireRequest {
  std::string requestLine;
  std::vector<std::string> headerLines;
  std::string body;
};

WireRequest ParseWire(const std::string& raw) {
  WireRequest request;
  const std::size_t end = raw.find("\r\n\r\n");
  EXPECT_NE(end, std::string::npos) << raw;
  std::istringstream head(raw.substr(0, end));
  std::getline(head, request.requestLine);
  request.requestLine.pop_back();  // '\r'
  for (std::string line; std::getline(head, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    request.headerLines.push_back(line);
  }
  std::sort(request.headerLines.begin(), request.headerLines.end());
  request.body = end == std::string::npos ? "" : raw.substr(end + 4);
  return request;
}

/// The header lines of BuildGetLatestRequest() on the wire, sorted: each of its fields as it
/// is, and the two that the transport writes (Host, and Accept-Encoding since the request names
/// no coding). A redirect that turns the POST into a GET (`post` false) drops the two fields
/// of the body.
std::vector<std::string> ExpectedHeaderLines(bool post) {
  std::vector<std::string> lines = {"Accept-Encoding: gzip",
                                    std::string("Host: ") + feed::kQuoteApiHost};
  for (const auto& [name, value] : BuildGetLatestRequest().headers) {
    if (!post && (name == "Content-Length" || name == "Content-Type")) continue;
    lines.push_back(name + ": " + value);
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

struct AnswerCase {
  const char* response;  // scenario entry
  const char* expectedError;
  const char* note;
};

class QuoteClientTest : public ::testing::Test {
 protected:
  text::Result<HttpResponse> Send(const LocalHttpsServer& server) {
    QuoteClient client(server.ClientSettings(pool_));
    return client.Exchange(BuildGetLatestRequest());
  }

  /// One server answering each request in turn, one client reusing its connection: each
  /// GetLatest through it ends with the case's error.
  void ExpectGetLatestErrorsInTurn(std::span<const AnswerCase> cases) {
    std::string responses;
    for (const AnswerCase& c : cases)
      responses += std::string(responses.empty() ? "" : ",") + c.response;
    LocalHttpsServer server(R"({"responses": [)" + responses + "]}");
    QuoteClient client(server.ClientSettings(pool_));
    for (const AnswerCase& c : cases) {
      EXPECT_EQ(GetLatest(client).error(), c.expectedError) << c.note;
    }
  }

  const std::string roots_ = testing::TestRootPem();
  RootPool pool_{roots_};
};

TEST_F(QuoteClientTest, SendsTheRequestExactlyAndOffersNoAlpn) {
  LocalHttpsServer server(R"({"responses": [{"body": "{\"code\":0,\"data\":[]}"}]})");
  QuoteClient client(server.ClientSettings(pool_));
  const auto quotes = GetLatest(client);
  ASSERT_TRUE(quotes.ok()) << quotes.error();

  const std::vector<std::string> raw = server.Requests();
  ASSERT_EQ(raw.size(), 1u);
  const WireRequest request = ParseWire(raw[0]);
  EXPECT_EQ(request.requestLine, "POST /exchanges/ns/getLatest HTTP/1.1");
  EXPECT_EQ(request.headerLines, ExpectedHeaderLines(true));
  EXPECT_EQ(request.body, "");
  // The server would pick "http/1.1" or "h2" had the client offered either.
  EXPECT_EQ(server.Connections(), std::vector<std::string>{"1 alpn=None version=TLSv1.3"});
}

TEST_F(QuoteClientTest, OffersTheKeyExchangeGroupsInOrderWithTwoShares) {
  LocalHttpsServer server(R"({"responses": [{"body": "ok"}]})");
  ASSERT_TRUE(Send(server).ok());
  // OpenSSL before 3.5 (Debian 12's 3.0) does not know the hybrid group: it offers the rest,
  // with its one default share.
  const std::string expected =
      OPENSSL_VERSION_NUMBER >= 0x30500000L
          ? "groups=11ec,001d,0017,0018,0019 shares=11ec:1216,001d:32 versions=0304,0303 alpn=none"
          : "groups=001d,0017,0018,0019 shares=001d:32 versions=0304,0303 alpn=none";
  EXPECT_EQ(server.ClientHellos(), std::vector<std::string>{expected});
}

TEST_F(QuoteClientTest, UndoesGzip) {
  const std::string body = R"({"code":7,"message":"压缩","data":[]})";
  LocalHttpsServer server(R"({"responses": [{"gzip": true, "body": )" +
                          std::string(R"("{\"code\":7,\"message\":\"压缩\",\"data\":[]}")") +
                          "}]}");
  QuoteClient client(server.ClientSettings(pool_));
  const auto response = client.Exchange(BuildGetLatestRequest());
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response.value().body, body);
  // And GetLatest's message shows the decompressed body.
  EXPECT_EQ(GetLatest(client).error(), "resp code is 7, body is " + body);
}

// A redirect reuses the connection: the pinned libcurl carries our patch that marks a request
// without a body sent once it went out whole. The system's libcurl may still find its empty
// upload unfinished when the 3xx arrives at once, and then opens a second connection: a race
// of its own, so the count is checked on the pinned stack only.
void ExpectOneConnection(const LocalHttpsServer& server) {
  if (kPinnedTlsStack) {
    EXPECT_EQ(server.Connections().size(), 1u);
  }
}

struct RedirectCase {
  int status;
  const char* requestLine;  // of the redirected request
  bool post;                // whether it keeps the empty POST body and Content-Type
};

TEST_F(QuoteClientTest, FollowsARedirectOnTheSameConnection) {
  const RedirectCase cases[] = {
      {301, "GET /moved HTTP/1.1", false}, {302, "GET /moved HTTP/1.1", false},
      {303, "GET /moved HTTP/1.1", false}, {307, "POST /moved HTTP/1.1", true},
      {308, "POST /moved HTTP/1.1", true},
  };
  for (const RedirectCase& c : cases) {
    SCOPED_TRACE(c.status);
    LocalHttpsServer server(R"({"responses": [{"status": )" + std::to_string(c.status) +
                            R"(, "headers": [["Location", "/moved"]], "body": "see there"},
                                              {"body": "arrived"}]})");
    const auto response = Send(server);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response.value().status, 200);
    EXPECT_EQ(response.value().body, "arrived");
    const auto raw = server.Requests();
    ASSERT_EQ(raw.size(), 2u);
    const WireRequest second = ParseWire(raw[1]);
    EXPECT_EQ(second.requestLine, c.requestLine);
    EXPECT_EQ(second.headerLines, ExpectedHeaderLines(c.post));
    EXPECT_EQ(second.body, "");
    ExpectOneConnection(server);
  }
}

TEST_F(QuoteClientTest, A307AfterA302StaysGetWithoutContentType) {
  LocalHttpsServer server(R"({"responses": [
      {"status": 302, "headers": [["Location", "/a"]]},
      {"status": 307, "headers": [["Location", "https://papi.icbc.com.cn/b"]]},
      {"body": "done"}]})");
  const auto response = Send(server);
  ASSERT_TRUE(response.ok()) << response.error();
  const auto raw = server.Requests();
  ASSERT_EQ(raw.size(), 3u);
  EXPECT_EQ(ParseWire(raw[2]).requestLine, "GET /b HTTP/1.1");
  EXPECT_EQ(ParseWire(raw[2]).headerLines, ExpectedHeaderLines(false));
}

std::string RedirectChain(int redirects) {
  std::string responses;
  for (int i = 1; i <= redirects; ++i) {
    responses +=
        R"({"status": 302, "headers": [["Location", "/hop/)" + std::to_string(i) + R"("]]},)";
  }
  return R"({"responses": [)" + responses + R"({"body": "end of the chain"}]})";
}

TEST_F(QuoteClientTest, FollowsNineRedirectsAndStopsAtTheTenth) {
  {
    LocalHttpsServer server(RedirectChain(9));
    const auto response = Send(server);
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response.value().body, "end of the chain");
    EXPECT_EQ(server.Requests().size(), 10u);
    ExpectOneConnection(server);
  }
  {
    LocalHttpsServer server(RedirectChain(10));
    const auto response = Send(server);
    EXPECT_EQ(response.error(),
              "Post \"https://papi.icbc.com.cn/hop/10\": stopped after 10 redirects");
    EXPECT_EQ(server.Requests().size(), 10u) << "the named target is not requested";
  }
}

TEST_F(QuoteClientTest, RefusesARedirectAwayFromHttps) {
  for (const char* target : {"http://papi.icbc.com.cn/plain", "ftp://papi.icbc.com.cn/file"}) {
    SCOPED_TRACE(target);
    LocalHttpsServer server(R"({"responses": [{"status": 302, "headers": [["Location", ")" +
                            std::string(target) + R"("]]}]})");
    const auto response = Send(server);
    EXPECT_EQ(response.error(), "Post \"" + std::string(target) +
                                    "\": refusing to follow a redirect away from https");
    EXPECT_EQ(server.Requests().size(), 1u);
  }
}

TEST_F(QuoteClientTest, HandsOverARedirectWithoutLocation) {
  LocalHttpsServer server(R"({"responses": [{"status": 302, "body": "nowhere to go"}]})");
  const auto response = Send(server);
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response.value().status, 302);
  EXPECT_EQ(response.value().body, "nowhere to go");
}

TEST_F(QuoteClientTest, GetLatestJudgesOnlyTheBody) {
  const AnswerCase cases[] = {
      {R"({"status": 500, "body": "{\"code\":0,\"data\":[]}"})", "", "status 500, valid body"},
      {R"({"status": 502, "body": "<html><body>Bad Gateway</body></html>"})",
       "invalid character '<' looking for beginning of value", "HTML error page"},
      {R"({"status": 200, "body": ""})", "unexpected end of JSON input", "empty body"},
      {R"({"status": 204})", "unexpected end of JSON input", "no content"},
      {R"({"body": "{\"code\":0} trailing"})", "invalid character 't' after top-level value",
       "text after the value"},
      {R"({"body": "{\"code\":3}"})", "resp code is 3, body is {\"code\":3}", "code not 0"},
  };
  ExpectGetLatestErrorsInTurn(cases);
}

TEST_F(QuoteClientTest, UndoesGzipAloneAndHandsOtherCodingsOnUnchanged) {
  const AnswerCase cases[] = {
      {R"({"headers": [["Content-Encoding", "deflate"]], "body": "{\"code\":0}"})", "",
       "plain JSON labelled deflate"},
      {R"({"headers": [["Content-Encoding", "br"]], "body": "{\"code\":0}"})", "",
       "plain JSON labelled br"},
      {R"({"headers": [["Content-Encoding", "utf-8"]], "body": "{\"code\":0}"})", "",
       "plain JSON labelled with a charset"},
      {R"({"headers": [["Content-Encoding", "x-made-up"]], "body": "{\"code\":0}"})", "",
       "a coding nobody knows"},
      {R"({"headers": [["Content-Encoding", "GZIP"]], "gzip": true, "body": "{\"code\":5}"})",
       "resp code is 5, body is {\"code\":5}", "gzip in capitals"},
      {R"({"headers": [["Content-Encoding", "deflate"]], "deflate": true, "body": "{\"code\":0}"})",
       "invalid character 'x' looking for beginning of value",
       "really deflate-coded: reaches the decoder as it came"},
      {R"({"gzip": true, "gzip_truncate": 6, "body": "{\"code\":0}"})",
       "gzip: unexpected end of data", "gzip cut short: a bare body-read cause"},
      {R"({"gzip": true, "gzip_truncate": 1000, "body": ""})", "unexpected end of JSON input",
       "an empty body labelled gzip"},
  };
  ExpectGetLatestErrorsInTurn(cases);
}

TEST_F(QuoteClientTest, LeavesTheAnswerCodedWhenTheRequestChoseItsOwnCoding) {
  LocalHttpsServer server(R"({"responses": [{"gzip": true, "body": "coded"}]})");
  QuoteClient client(server.ClientSettings(pool_));
  HttpRequest request = BuildGetLatestRequest();
  request.SetHeader("accept-encoding", "gzip;q=1, identity");
  const auto response = client.Exchange(request);
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_TRUE(response.value().body.starts_with("\x1f\x8b")) << "still gzip";
  const WireRequest wire = ParseWire(server.Requests().at(0));
  const auto codings =
      std::count_if(wire.headerLines.begin(), wire.headerLines.end(),
                    [](const std::string& line) { return line.starts_with("Accept-Encoding:"); });
  EXPECT_EQ(codings, 1);
  EXPECT_NE(std::find(wire.headerLines.begin(), wire.headerLines.end(),
                      "Accept-Encoding: gzip;q=1, identity"),
            wire.headerLines.end());
}

struct TrustCase {
  const char* chain;  // what the server sends
  const char* roots;  // file of the pool, in the test PKI directory
  const char* cause;
  const char* note;
};

TEST_F(QuoteClientTest, RefusesServersOutsideTheTrustSet) {
  const TrustCase cases[] = {
      {"untrusted_chain.pem", "root.pem", "unable to get local issuer certificate",
       "chain ends at a root outside the pool"},
      {"leaf_only.pem", "root.pem", "unable to get local issuer certificate",
       "intermediate left out: none is fetched"},
      {"expired_chain.pem", "root.pem", "certificate has expired", "expired leaf"},
      {"wrong_host_chain.pem", "root.pem", "hostname mismatch", "certificate for another host"},
      {"cn_only_chain.pem", "root.pem", "hostname mismatch",
       "the host in the subject's common name only, among no DNS names"},
      {"partial_wildcard_chain.pem", "root.pem", "hostname mismatch",
       "a wildcard for part of a label, refused in the handshake itself"},
      {"client_only_chain.pem", "root.pem", "unsuitable certificate purpose",
       "leaf not for server authentication"},
      {"chain.pem", "inter.pem", "unable to get issuer certificate",
       "an intermediate in the pool is no anchor: no partial chains"},
  };
  for (const TrustCase& c : cases) {
    SCOPED_TRACE(c.note);
    const std::string roots = testing::ReadFile(testing::TestPkiDir() + "/" + c.roots);
    RootPool pool(roots);
    LocalHttpsServer server(R"({"chain": ")" + std::string(c.chain) + R"("})");
    QuoteClient client(server.ClientSettings(pool));
    const auto response = client.Exchange(BuildGetLatestRequest());
    EXPECT_TRUE(response.error().starts_with(kFrame)) << response.error();
    EXPECT_NE(response.error().find(c.cause), std::string::npos) << response.error();
    EXPECT_TRUE(server.Requests().empty());
  }
}

TEST_F(QuoteClientTest, ChecksARedirectTargetAgainstItsOwnHost) {
  // The second server holds a certificate for other.example.com only.
  LocalHttpsServer other(R"({"chain": "wrong_host_chain.pem", "responses": [{"body": "there"}]})");
  const struct {
    const char* target;
    const char* body;       // expected on success
    const char* errorHead;  // expected at the start of the error otherwise
  } cases[] = {
      {"https://other.example.com/x", "there", nullptr},
      // The bank's name on another port reaches the same server, whose name is not the bank's.
      {"https://papi.icbc.com.cn:8443/x", nullptr, "Post \"https://papi.icbc.com.cn:8443/x\": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    LocalHttpsServer first(R"({"responses": [{"status": 302, "headers": [["Location", ")" +
                           std::string(c.target) + R"("]]}]})");
    QuoteClientSettings settings = first.ClientSettings(pool_);
    const std::string otherPort = std::to_string(other.port());
    settings.connectTo.push_back("other.example.com:443:127.0.0.1:" + otherPort);
    settings.connectTo.push_back("papi.icbc.com.cn:8443:127.0.0.1:" + otherPort);
    QuoteClient client(settings);
    const auto response = client.Exchange(BuildGetLatestRequest());
    if (c.body) {
      ASSERT_TRUE(response.ok()) << response.error();
      EXPECT_EQ(response.value().body, c.body);
    } else {
      EXPECT_TRUE(response.error().starts_with(c.errorHead)) << response.error();
      EXPECT_NE(response.error().find("hostname mismatch"), std::string::npos) << response.error();
    }
  }
}

TEST_F(QuoteClientTest, IgnoresOpenSslDefaultTrustLocations) {
  // Were OpenSSL's default locations read, this file would make the other root trusted.
  const std::string otherRoot = testing::TestPkiDir() + "/other_root.pem";
  testing::ScopedEnv certFile("SSL_CERT_FILE", otherRoot.c_str());
  testing::ScopedEnv certDir("SSL_CERT_DIR", testing::TestPkiDir().c_str());
  LocalHttpsServer server(R"({"chain": "untrusted_chain.pem"})");
  const auto response = Send(server);
  EXPECT_NE(response.error().find("unable to get local issuer certificate"), std::string::npos)
      << response.error();
}

TEST_F(QuoteClientTest, ParsesOnlyTheRootAVerificationNeeds) {
  // The test root after the 148 public ones: the whole list is indexed, one is parsed.
  const std::string roots = std::string(caRootsPEM) + "\nFxtally Test Root\n" + roots_;
  RootPool pool(roots);
  LocalHttpsServer server(R"({"responses": [{"body": "ok"}]})");
  QuoteClient client(server.ClientSettings(pool));
  const auto response = client.Exchange(BuildGetLatestRequest());
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(trust::testing::LoadedRootCount(pool), 1u);
}

struct Tls12Case {
  const char* ciphers;
  const char* chain;
  const char* key;
  bool accepted;
};

TEST_F(QuoteClientTest, OffersOnlyEcdheSuitesInTls12) {
  const Tls12Case cases[] = {
      {"ECDHE-ECDSA-AES128-GCM-SHA256", "chain.pem", "leaf.key", true},
      {"ECDHE-RSA-AES256-GCM-SHA384", "rsa_chain.pem", "rsa_leaf.key", true},
      {"AES128-GCM-SHA256", "rsa_chain.pem", "rsa_leaf.key", false},
      {"DHE-RSA-AES128-GCM-SHA256", "rsa_chain.pem", "rsa_leaf.key", false},
  };
  for (const Tls12Case& c : cases) {
    SCOPED_TRACE(c.ciphers);
    LocalHttpsServer server(R"({"max_tls": "1.2", "ciphers": ")" + std::string(c.ciphers) +
                            R"(", "chain": ")" + c.chain + R"(", "key": ")" + c.key +
                            R"(", "responses": [{"body": "ok"}]})");
    const auto response = Send(server);
    if (c.accepted) {
      EXPECT_TRUE(response.ok()) << response.error();
      EXPECT_EQ(server.Connections(), std::vector<std::string>{"1 alpn=None version=TLSv1.2"});
    } else {
      EXPECT_TRUE(response.error().starts_with(kFrame)) << response.error();
    }
  }
}

TEST_F(QuoteClientTest, CannotTalkToAnHttp2OnlyServer) {
  LocalHttpsServer server(R"({"alpn": ["h2"], "require_h2": true})");
  const auto response = Send(server);
  EXPECT_TRUE(response.error().starts_with(kFrame)) << response.error();
  EXPECT_EQ(server.Connections(), std::vector<std::string>{"1 alpn=None version=TLSv1.3"});
}

TEST_F(QuoteClientTest, IgnoresProxyVariables) {
  const std::string deadProxy = "http://127.0.0.1:" + std::to_string(testing::UnusedLoopbackPort());
  const char* dead = deadProxy.c_str();
  testing::ScopedEnv variables[] = {{"HTTPS_PROXY", dead}, {"https_proxy", dead},
                                    {"HTTP_PROXY", dead},  {"http_proxy", dead},
                                    {"ALL_PROXY", dead},   {"all_proxy", dead}};
  LocalHttpsServer server(R"({"responses": [{"body": "straight through"}]})");
  const auto response = Send(server);
  ASSERT_TRUE(response.ok()) << response.error();
  EXPECT_EQ(response.value().body, "straight through");
}

TEST_F(QuoteClientTest, ReportsConnectionFailureInThePostFrame) {
  QuoteClientSettings settings;
  settings.roots = &pool_;
  settings.connectTo = {testing::ConnectToLocalPort(testing::UnusedLoopbackPort())};
  QuoteClient client(settings);
  const auto response = client.Exchange(BuildGetLatestRequest());
  EXPECT_TRUE(response.error().starts_with(kFrame)) << response.error();
  EXPECT_EQ(response.error().find(kHeaderNote), std::string::npos) << response.error();
}

// Failures found before anything is sent: no connection is opened, so no host is named.
TEST(QuoteClientRefusalTest, FailsInTheMethodFrameBeforeSending) {
  const struct {
    const char* method;
    std::chrono::milliseconds timeLimit;
    std::string expected;
    const char* note;
  } cases[] = {
      {"PUT", std::chrono::seconds(5),
       "Put \"https://papi.icbc.com.cn/exchanges/ns/getLatest\": unsupported request method PUT",
       "a method the client does not speak"},
      {"POST", std::chrono::milliseconds(0),
       std::string(kFrame) + "Timeout was reached" + kHeaderNote,
       "no time left for the first request"},
  };
  for (const auto& c : cases) {
    QuoteClientSettings settings;
    settings.timeLimit = c.timeLimit;
    QuoteClient client(settings);
    HttpRequest request = BuildGetLatestRequest();
    request.method = c.method;
    EXPECT_EQ(client.Exchange(request).error(), c.expected) << c.note;
  }
}

TEST(QuoteClientRefusalTest, WithoutRootsTheHandshakeFailsAndNothingIsSent) {
  LocalHttpsServer server(R"({"responses": [{"body": "{\"code\":0}"}]})");
  RootPool unused{""};
  QuoteClientSettings settings = server.ClientSettings(unused);
  settings.roots = nullptr;
  QuoteClient client(settings);
  const std::string error = client.Exchange(BuildGetLatestRequest()).error();
  EXPECT_TRUE(error.starts_with(kFrame)) << error;
  EXPECT_EQ(error.find(kHeaderNote), std::string::npos) << error;
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(QuoteClientTest, ABodyReadFailureIsTheBareCause) {
  const AnswerCase cases[] = {
      // libcurl 8 sees OpenSSL's "unexpected eof" first, libcurl 7.88 the short body.
      {R"({"declared_length": 100, "body": "{\"code\":0}"})",
       LIBCURL_VERSION_NUM >= 0x080000 ? "unexpected eof while reading"
                                       : "transfer closed with 90 bytes remaining",
       "connection closed early"},
      {R"({"headers": [["Content-Encoding", "gzip"]], "body": "not gzip at all"})",
       "gzip: incorrect header check", "corrupt gzip data"},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.note);
    LocalHttpsServer server(R"({"responses": [)" + std::string(c.response) + "]}");
    const std::string error = Send(server).error();
    EXPECT_FALSE(error.starts_with("Post ")) << error;
    EXPECT_EQ(error.find(kBodyNote), std::string::npos) << error;
    EXPECT_NE(error.find(c.expectedError), std::string::npos) << error;
  }
}

TEST_F(QuoteClientTest, RefusesABodyOverSixtyFourMebibytes) {
  LocalHttpsServer server(R"({"responses": [{"gzip_zeros": 67108864}, {"gzip_zeros": 67108865}]})");
  // Room to decompress 64 MiB on a busy machine: the size is what is tested here.
  QuoteClientSettings settings = server.ClientSettings(pool_);
  settings.timeLimit = std::chrono::seconds(60);
  QuoteClient client(settings);
  const auto atLimit = client.Exchange(BuildGetLatestRequest());
  ASSERT_TRUE(atLimit.ok()) << atLimit.error();
  EXPECT_EQ(atLimit.value().body.size(), 67108864u);
  EXPECT_EQ(client.Exchange(BuildGetLatestRequest()).error(),
            "response body larger than the 64 MiB limit");
}

// Refused on the declared length alone, as it would be once that much had come: no waiting
// for the rest of the time limit, no room made for it.
TEST_F(QuoteClientTest, RefusesADeclaredLengthOverSixtyFourMebibytesAtOnce) {
  LocalHttpsServer server(
      R"({"responses": [{"declared_length": 99999999999999, "body": "0123456789"},)"
      R"( {"declared_length": 67108865, "body": "x"}]})");
  QuoteClient client(server.ClientSettings(pool_));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(client.Exchange(BuildGetLatestRequest()).error(),
              "response body larger than the 64 MiB limit");
  }
}

TEST_F(QuoteClientTest, RunningOutOfMemoryForTheBodyIsABodyReadFailure) {
  if (!testing_support::kCanLimitAddressSpace) {
    GTEST_SKIP() << "needs an address-space limit, which AddressSanitizer does not allow";
  }
  LocalHttpsServer server(R"({"responses": [{"gzip_zeros": 67108864}]})");
  // In a child: the body grows inside libcurl's callback, which no exception may leave.
  const auto exchange = [&] {
    QuoteClient client(server.ClientSettings(pool_));
    if (!testing_support::LimitAddressSpaceToInUsePlus(std::size_t{48} << 20)) std::_Exit(2);
    const std::string error = client.Exchange(BuildGetLatestRequest()).error();
    const bool expected = error == "out of memory while reading the response body";
    if (!expected) std::fprintf(stderr, "error: \"%s\"\n", error.c_str());
    std::fflush(stderr);
    std::_Exit(expected ? 0 : 1);
  };
  EXPECT_EXIT(exchange(), ::testing::ExitedWithCode(0), "^$");
}

TEST_F(QuoteClientTest, EndsTheExchangeOnAHeaderSectionOverItsLimit) {
  // The pinned libcurl takes 10 MiB of headers, any one line of them included. Debian's
  // libcurl 7.88 takes 300 KiB, at most 100 KiB a line, and no setting raises either.
  const std::size_t limit = kPinnedTlsStack ? std::size_t{10} << 20 : std::size_t{300} << 10;
  const std::size_t longLine = kPinnedTlsStack ? std::size_t{1} << 20 : std::size_t{64} << 10;
  const std::size_t slack = std::size_t{16} << 10;
  LocalHttpsServer server(R"({"responses": [{"header_padding": )" +
                          std::to_string(limit - longLine - slack) + R"(, "header_line": )" +
                          std::to_string(longLine) + R"(, "body": "fits"}, {"header_padding": )" +
                          std::to_string(limit + slack) + R"(, "body": "x"}]})");
  QuoteClient client(server.ClientSettings(pool_));
  const auto fits = client.Exchange(BuildGetLatestRequest());
  ASSERT_TRUE(fits.ok()) << fits.error();
  EXPECT_EQ(fits.value().body, "fits");
  const std::string error = client.Exchange(BuildGetLatestRequest()).error();
  EXPECT_TRUE(error.starts_with(kFrame)) << error;
  EXPECT_NE(error.find("Too large response headers"), std::string::npos) << error;
}

// The two slow cases: each spends the whole five seconds of the production limit.
TEST_F(QuoteClientTest, OneLimitSpansHandshakeAndHeaders) {
  LocalHttpsServer server(
      R"({"handshake_delay": 3, "responses": [{"header_delay": 3, "body": "late"}]})");
  const auto response = Send(server);
  EXPECT_TRUE(response.error().starts_with(kFrame)) << response.error();
  EXPECT_TRUE(response.error().ends_with(kHeaderNote)) << response.error();
}

TEST_F(QuoteClientTest, ATrickledBodyFailsWithTheBodyNote) {
  LocalHttpsServer server(
      R"({"responses": [{"trickle": 0.5, "body": "{\"code\":0,\"data\":[]}"}]})");
  const auto response = Send(server);
  EXPECT_FALSE(response.error().starts_with("Post ")) << response.error();
  EXPECT_TRUE(response.error().ends_with(kBodyNote)) << response.error();
}

TEST(QuoteClientSettingsTest, ProductionUsesTheEmbeddedRootsAndNoMapping) {
  const QuoteClientSettings settings = ProductionQuoteClientSettings();
  EXPECT_EQ(settings.roots, &ProcessRootPool());
  EXPECT_EQ(trust::testing::LoadedRootCount(*settings.roots), 0u)
      << "nothing parsed before a handshake";
  EXPECT_TRUE(settings.connectTo.empty());
  EXPECT_EQ(settings.timeLimit, std::chrono::seconds(5));
}

}  // namespace
}  // namespace transport
