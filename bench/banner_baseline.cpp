// The yardstick for start-up: the same six lines, written directly, by a program that
// links the same libraries as fxtally, the same way, and does nothing else.
#include <curl/curl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cstring>

// Referenced so that the linker keeps the libraries; never called.
volatile auto keepCurl = &curl_version;
volatile auto keepOpenSsl = &OpenSSL_version;

int main() {
  const char* lines[] = {
      "welcome to our website https://ratewick.example.com\n",
      "----------------------------------------\n",
      "软件名称：Ratewick\n",
      "腾讯扣扣：0000000\n",
      "电子邮箱：hello@ratewick.example.com\n",
      "----------------------------------------\n",
  };
  for (const char* line : lines) {
    if (::write(STDOUT_FILENO, line, std::strlen(line)) < 0) return 0;
  }
  return 0;
}
