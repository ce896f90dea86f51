// How the first exchange of a process starts libcurl and OpenSSL: nothing of the machine's
// configuration may enter, and no file may be written. Both are decided once per process, so
// each case runs its exchange in a child process of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "feed/get_latest.h"
#include "support/local_https.h"
#include "transport/quote_client.h"

namespace transport {
namespace {

using feed::BuildGetLatestRequest;
using trust::RootPool;

namespace fs = std::filesystem;

/// A scratch directory, removed with the object.
class ScratchDir {
 public:
  ScratchDir() {
    char name[] = "/tmp/fxtally-start-up-XXXXXX";
    if (mkdtemp(name)) path_ = name;
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

/// In a child process: sets `name` to `value`, runs one exchange against `server` as the
/// process's first, and exits with 0 when it succeeded and left the variable as it was.
void ExchangeAsFirstOfProcess(const testing::LocalHttpsServer& server, const std::string& roots,
                              const char* name, const std::string& value) {
  testing::ScopedEnv variable(name, value.c_str());
  RootPool pool(roots);
  QuoteClient client(server.ClientSettings(pool));
  const auto response = client.Exchange(BuildGetLatestRequest());
  const char* after = std::getenv(name);
  if (!response.ok()) std::fprintf(stderr, "exchange failed: %s\n", response.error().c_str());
  if (!after || value != after) std::fprintf(stderr, "%s was changed\n", name);
  std::fflush(stderr);
  std::_Exit(response.ok() && after && value == after ? 0 : 1);
}

struct StartUpCase {
  const char* variable;
  const char* configText;  // written to the file the variable names; nullptr: no file
  const char* note;
};

TEST(TlsStartUp, TheMachineConfigurationStaysOut) {
  const StartUpCase cases[] = {
      {"SSLKEYLOGFILE", nullptr, "no key log is opened, let alone written"},
      {"OPENSSL_CONF", "openssl_conf = init\n[init\nbroken", "a configuration that cannot be read"},
      {"OPENSSL_CONF",
       "openssl_conf = init\n[init]\nssl_conf = ssl\n[ssl]\nsystem_default = tls\n"
       "[tls]\nCiphersuites = TLS_AES_128_CCM_8_SHA256\n",
       "a configuration whose only TLS 1.3 suite the server does not have"},
  };
  const std::string roots = testing::TestRootPem();
  for (const StartUpCase& c : cases) {
    SCOPED_TRACE(c.note);
    ScratchDir scratch;
    ASSERT_FALSE(scratch.path().empty());
    const std::string file = scratch.path() + "/named-file";
    if (c.configText) std::ofstream(file) << c.configText;
    // Started before the variable is set: the server reads the machine's configuration as usual.
    testing::LocalHttpsServer server(R"({"responses": [{"body": "ok"}]})");
    EXPECT_EXIT(ExchangeAsFirstOfProcess(server, roots, c.variable, file),
                ::testing::ExitedWithCode(0), "^$");
    EXPECT_EQ(server.Requests().size(), 1u);
    if (!c.configText) {
      EXPECT_FALSE(fs::exists(file)) << "the key log was created";
    }
  }
}

}  // namespace
}  // namespace transport
