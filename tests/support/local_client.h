#pragma once

#include <string>

namespace transport::testing {

/// The whole content of `path`; empty if it cannot be read.
std::string ReadFile(const std::string& path);

/// The client's mapping that sends the bank's quote host, port 443, to 127.0.0.1:`port`,
/// keeping the Host field and the TLS server name.
std::string ConnectToLocalPort(int port);

}  // namespace transport::testing
