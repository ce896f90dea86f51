#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "feed/quote_client.h"

namespace feed::testing {

/// The directory of test certificates made by make_test_pki.sh (see there for its files),
/// made once per build tree and shared by the test programs; remade when a week old.
const std::string& TestPkiDir();

/// The whole content of `path`; empty if it cannot be read.
std::string ReadFile(const std::string& path);

/// The PEM of the test root that signs the test server certificates.
std::string TestRootPem();

/// A python3 HTTPS server (https_test_server.py) on 127.0.0.1 and an ephemeral port,
/// playing `scenarioJson` (its keys are described in the script). Stopped on destruction.
class LocalHttpsServer {
 public:
  explicit LocalHttpsServer(const std::string& scenarioJson);
  ~LocalHttpsServer();
  LocalHttpsServer(const LocalHttpsServer&) = delete;
  LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

  int port() const { return port_; }

  /// Client settings that trust `rootsPem` (which must outlive the client) and send the
  /// bank's host to this server, keeping the Host field and the TLS server name.
  QuoteClientSettings ClientSettings(std::string_view rootsPem) const;

  /// Each request received so far, raw, in arrival order.
  std::vector<std::string> Requests() const;

  /// One line per TLS connection accepted: "N alpn=PROTOCOL-OR-None version=TLSv1.x".
  std::vector<std::string> Connections() const;

 private:
  std::string logDir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

/// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace feed::testing
