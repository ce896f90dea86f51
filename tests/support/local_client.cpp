#include "support/local_client.h"

#include <array>
#include <cstdio>
#include <memory>

#include "feed/get_latest.h"

namespace transport::testing {

// C stdio rather than streams: the local run stands for the program in the benchmarks,
// and streams would link the locale library that the program does without.
std::string ReadFile(const std::string& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"),
                                                           std::fclose);
  std::string content;
  if (!in) return content;
  std::array<char, 4096> chunk{};
  for (std::size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), in.get())) > 0;) {
    content.append(chunk.data(), got);
  }
  return content;
}

std::string ConnectToLocalPort(int port) {
  return std::string(feed::kQuoteApiHost) + ":443:127.0.0.1:" + std::to_string(port);
}

}  // namespace transport::testing
