// What the pinned OpenSSL and libcurl hold: only what the transport uses. Code that is not
// there cannot read a proxy variable, a system certificate store or a configuration file.
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/opensslconf.h>
#include <openssl/provider.h>

#include <set>
#include <string>
#include <vector>

namespace transport {
namespace {

std::set<std::string> Names(const char* const* list) {
  std::set<std::string> names;
  for (; list && *list; ++list) names.insert(*list);
  return names;
}

TEST(PinnedLibcurl, HoldsHttpsWithGzipAndTheThreadedResolverOnly) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Names(info->protocols), (std::set<std::string>{"http", "https"}));

  const std::set<std::string> features = Names(info->feature_names);
  // The threaded resolver (AsynchDNS) is what lets the deadline cut a hanging look-up short.
  for (const char* needed : {"SSL", "libz", "AsynchDNS"}) {
    EXPECT_TRUE(features.contains(needed)) << needed;
  }
  // Besides those, only what every build has: IPv6 addresses, large files and a thread-safe
  // global start. No proxy, HSTS, alt-svc, cookies, authentication, MIME or websockets.
  const std::set<std::string> allowed{"SSL",  "libz",      "AsynchDNS",
                                      "IPv6", "Largefile", "threadsafe"};
  for (const std::string& feature : features) {
    EXPECT_TRUE(allowed.contains(feature)) << "libcurl still has " << feature;
  }
  EXPECT_EQ(info->features & CURL_VERSION_HTTPS_PROXY, 0);
}

TEST(PinnedOpenssl, LeavesOutLoadersOldProtocolsAndConfiguration) {
  std::vector<std::string> present;
#ifndef OPENSSL_NO_ENGINE
  present.emplace_back("engines");
#endif
#ifndef OPENSSL_NO_DSO
  present.emplace_back("dynamic loading");
#endif
#ifndef OPENSSL_NO_AUTOLOAD_CONFIG
  present.emplace_back("configuration loaded at start");
#endif
#ifndef OPENSSL_NO_WINSTORE
  present.emplace_back("Windows store loader");
#endif
#ifndef OPENSSL_NO_SSL3
  present.emplace_back("SSLv3");
#endif
#ifndef OPENSSL_NO_TLS1
  present.emplace_back("TLS 1.0");
#endif
#ifndef OPENSSL_NO_TLS1_1
  present.emplace_back("TLS 1.1");
#endif
#ifndef OPENSSL_NO_DTLS
  present.emplace_back("DTLS");
#endif
#ifndef OPENSSL_NO_SRP
  present.emplace_back("SRP");
#endif
#ifndef OPENSSL_NO_COMP
  present.emplace_back("compression");
#endif
  EXPECT_TRUE(present.empty()) << "OpenSSL still has " << ::testing::PrintToString(present);

  // Nor can the legacy algorithms be loaded as a module at run time.
  EXPECT_EQ(OSSL_PROVIDER_try_load(nullptr, "legacy", 1), nullptr);
}

TEST(PinnedOpenssl, CompilesInNoPathOfTheBuildMachine) {
  // The folders OpenSSL would read configuration, engines and modules from; on Windows under
  // Program Files, where only administrators create folders.
#ifdef _WIN32
  const std::string root = "C:/Program Files/fxtally/";
#else
  const std::string root = "/usr/lib/fxtally/";
#endif
  EXPECT_EQ(std::string(OpenSSL_version(OPENSSL_DIR)), "OPENSSLDIR: \"" + root + "ssl\"");
  EXPECT_EQ(std::string(OpenSSL_version(OPENSSL_ENGINES_DIR)),
            "ENGINESDIR: \"" + root + "engines\"");
  EXPECT_EQ(std::string(OpenSSL_version(OPENSSL_MODULES_DIR)),
            "MODULESDIR: \"" + root + "ossl-modules\"");
}

// An internal error of OpenSSL ends the process with one line on standard error, on Windows
// too: no message box, which would wait for a click and load USER32 into every run.
TEST(PinnedOpensslDeathTest, ReportsAFatalErrorOnStandardError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(OPENSSL_die("the test's assertion", "where.c", 7),
               "where\\.c:7: OpenSSL internal error: the test's assertion");
}

}  // namespace
}  // namespace transport
