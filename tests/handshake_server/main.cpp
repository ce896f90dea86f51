// A TLS server that presents a certificate chain and serves nothing: for the checks whose
// client must refuse that chain. It is built on the project's OpenSSL, so that a chain which
// costs an unpatched OpenSSL dearly to present costs this server nothing either.
//
// Usage: handshake_server CHAIN_PEM KEY_PEM
// Prints the port it listens on at 127.0.0.1 (first line of standard output), then completes
// each handshake it can; it ends when its standard input reaches end of file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>

namespace {

int ListenOnLoopback() {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener, 8) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return -1;
  }
  std::printf("%d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  return listener;
}

void Handshake(SSL_CTX* context, int connection) {
  // A client that refuses the chain closes the connection; one that hangs is given up on.
  const timeval limit{10, 0};
  setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  SSL* tls = SSL_new(context);
  if (tls != nullptr && SSL_set_fd(tls, connection) == 1) SSL_accept(tls);
  SSL_free(tls);
  close(connection);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: handshake_server CHAIN_PEM KEY_PEM\n");
    return 2;
  }
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr || SSL_CTX_use_certificate_chain_file(context, argv[1]) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, argv[2], SSL_FILETYPE_PEM) != 1) {
    std::fprintf(stderr, "handshake_server: cannot load %s and %s\n", argv[1], argv[2]);
    return 1;
  }
  const int listener = ListenOnLoopback();
  if (listener < 0) {
    std::perror("handshake_server");
    return 1;
  }
  pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {listener, POLLIN, 0}};
  char ignored[64];
  while (poll(watched, 2, -1) > 0) {
    if (watched[0].revents != 0 && read(STDIN_FILENO, ignored, sizeof ignored) <= 0) break;
    if (watched[1].revents != 0) {
      const int connection = accept(listener, nullptr, nullptr);
      if (connection >= 0) Handshake(context, connection);
    }
  }
  SSL_CTX_free(context);
  return 0;
}
