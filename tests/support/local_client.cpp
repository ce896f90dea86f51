#include "support/local_client.h"

#include <fstream>
#include <sstream>

#include "feed/get_latest.h"

namespace transport::testing {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string ConnectToLocalPort(int port) {
  return std::string(feed::kQuoteApiHost) + ":443:127.0.0.1:" + std::to_string(port);
}

}  // namespace transport::testing
