// The yardstick for a whole quote run: the same POST over TLS written with OpenSSL alone,
// trusting one root, reading the answer to its end, with no JSON and no table.
//
// Usage: minimal_client ROOT_PEM_FILE PORT   (connects to 127.0.0.1:PORT as the quote host)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "feed/get_latest.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[2])));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;

  SSL_CTX* context = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  if (SSL_CTX_load_verify_file(context, argv[1]) != 1) return 1;
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL* ssl = SSL_new(context);
  SSL_set_fd(ssl, fd);
  SSL_set_tlsext_host_name(ssl, feed::kQuoteApiHost);
  SSL_set1_host(ssl, feed::kQuoteApiHost);
  if (SSL_connect(ssl) != 1) return 1;

  const feed::HttpRequest request = feed::BuildGetLatestRequest();
  std::string wire = "POST /exchanges/ns/getLatest HTTP/1.1\r\nHost: ";
  wire += feed::kQuoteApiHost;
  wire += "\r\nAccept-Encoding: gzip\r\n";
  for (const auto& [name, value] : request.headers) wire += name + ": " + value + "\r\n";
  wire += "\r\n";
  if (SSL_write(ssl, wire.data(), static_cast<int>(wire.size())) <= 0) return 1;

  // The head, then as many body bytes as it announces.
  std::string answer;
  char buffer[16384];
  std::size_t headEnd = std::string::npos;
  std::size_t length = 0;
  for (;;) {
    const int got = SSL_read(ssl, buffer, sizeof buffer);
    if (got <= 0) return 1;
    answer.append(buffer, static_cast<std::size_t>(got));
    if (headEnd == std::string::npos && (headEnd = answer.find("\r\n\r\n")) != std::string::npos) {
      const std::size_t field = answer.find("Content-Length: ");
      if (field == std::string::npos || field > headEnd) return 1;
      length = std::strtoul(answer.c_str() + field + 16, nullptr, 10);
    }
    if (headEnd != std::string::npos && answer.size() >= headEnd + 4 + length) break;
  }
  SSL_free(ssl);
  SSL_CTX_free(context);
  close(fd);
  return answer.starts_with("HTTP/1.1 200") ? 0 : 1;
}
