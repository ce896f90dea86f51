#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/local_client.h"
#include "support/scoped_env.h"
#include "transport/quote_client.h"
#include "trust/root_pool.h"

namespace transport::testing {

/// The directory of test certificates made by make_test_pki.sh (see there for its files),
/// shared by the test programs of a build tree. Made when missing or a week old, each time
/// into a fresh directory that then replaces the link "test-pki" in one step, so that a
/// program keeps one consistent set for its whole run while another makes the next.
const std::string& TestPkiDir();

/// The PEM of the test root that signs the test server certificates.
std::string TestRootPem();

/// A port of 127.0.0.1 that was free a moment ago: bound, read and closed again.
int UnusedLoopbackPort();

/// A python3 HTTPS server (https_test_server.py) on 127.0.0.1 and an ephemeral port,
/// playing `scenarioJson` (its keys are described in the script). Stopped on destruction,
/// and ends by itself when the process that started it ends. Throws std::runtime_error,
/// with the server's own error output, when it does not start.
class LocalHttpsServer {
 public:
  explicit LocalHttpsServer(const std::string& scenarioJson);
  ~LocalHttpsServer();
  LocalHttpsServer(const LocalHttpsServer&) = delete;
  LocalHttpsServer& operator=(const LocalHttpsServer&) = delete;

  int port() const { return port_; }

  /// The server's process, and the directory of its logs and error output.
  pid_t pid() const { return pid_; }
  const std::string& logDir() const { return logDir_; }

  /// Client settings that trust `roots` (which must outlive the client) and send the
  /// bank's host to this server, keeping the Host field and the TLS server name.
  QuoteClientSettings ClientSettings(trust::RootPool& roots) const;

  /// Each request received so far, raw, in arrival order.
  std::vector<std::string> Requests() const;

  /// One line per TLS connection accepted: "N alpn=PROTOCOL-OR-None version=TLSv1.x".
  std::vector<std::string> Connections() const;

  /// One line per connection, refused ones too: what its ClientHello offered, as
  /// "groups=11ec,001d,... shares=11ec:1216,001d:32 versions=0304,0303 alpn=none".
  std::vector<std::string> ClientHellos() const;

 private:
  void Stop();

  std::string logDir_;
  pid_t pid_ = -1;
  int lifeline_ = -1;  // the write end of the server's standard input
  int port_ = 0;
};

}  // namespace transport::testing
