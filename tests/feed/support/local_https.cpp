/*
 * Runs a Python HTTPS server on this machine for the tests and reads back what it logged. The
 * constructor has the shared test PKI made if needed, creates a log directory, starts the script
 * and waits for the port it prints. ClientSettings sends a client's connections to that port.
 * Requests and Connections read the log directory, so they work only while the server object
 * lives: its destructor stops the process and deletes the logs. ScopedEnv stands apart and changes
 * one environment variable for a scope.
 */
#include "local_https.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace feed::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kScriptDir[] = FXTALLY_SOURCE_DIR "/tests/feed/support";

// The bare name is looked up in PATH by posix_spawnp.
std::string Python() {
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// A missing marker sets the error and counts as not fresh. One older than seven days has the files
// made again.
bool Fresh(const fs::path& marker) {
  std::error_code error;
  const auto written = fs::last_write_time(marker, error);
  return !error && fs::file_time_type::clock::now() - written < std::chrono::hours(24 * 7);
}

}  // namespace

// A file that can't be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

const std::string& TestPkiDir() {
  static const std::string dir = [] {
    const fs::path pki = fs::path(FXTALLY_BINARY_DIR) / "test-pki";
    const fs::path marker = pki / "complete";
    // Several test programs start at once under ctest -j: the first one makes the files.
    const std::string lockPath = std::string(FXTALLY_BINARY_DIR) + "/test-pki.lock";
    // The lock file lies beside the PKI directory, not in it, because that directory is deleted
    // and made anew under the lock.
    const int lock = open(lockPath.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (lock < 0 || flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + lockPath);
    // Checked only once the lock is held, so programs that waited find the marker and skip the
    // work.
    if (!Fresh(marker)) {
      fs::remove_all(pki);
      const std::string command =
          "sh '" + std::string(kScriptDir) + "/make_test_pki.sh' '" + pki.string() + "' >/dev/null";
      if (std::system(command.c_str()) != 0) throw std::runtime_error("make_test_pki.sh failed");
      // Written last: a run that broke off leaves no marker, and the next one starts over.
      std::ofstream(marker) << "made by make_test_pki.sh\n";
    }
    close(lock);
    return pki.string();
  }();
  return dir;
}

std::string TestRootPem() { return ReadFile(TestPkiDir() + "/root.pem"); }

LocalHttpsServer::LocalHttpsServer(const std::string& scenarioJson) {
  char logTemplate[] = "/tmp/fxtally-https-XXXXXX";
  if (!mkdtemp(logTemplate)) throw std::runtime_error("mkdtemp failed");
  logDir_ = logTemplate;
  const std::string python = Python();
  const std::string script = std::string(kScriptDir) + "/https_test_server.py";
  const std::string& pki = TestPkiDir();
  // These pointers borrow from the strings above, which must live until the spawn call returns.
  std::vector<char*> argv = {
      const_cast<char*>(python.c_str()),       const_cast<char*>(script.c_str()),
      const_cast<char*>(logDir_.c_str()),      const_cast<char*>(pki.c_str()),
      const_cast<char*>(scenarioJson.c_str()), nullptr};
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Without this the parent would hold a write end itself and never see end of file if the server
  // died early.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    pid_ = -1;
    throw std::runtime_error("cannot start " + python);
  }
  // The server prints its port once it listens.
  std::string line;
  pollfd ready{out[0], POLLIN, 0};
  char c = 0;
  // The 20 seconds apply to each byte, not to the whole line.
  while (line.find('\n') == std::string::npos && poll(&ready, 1, 20000) == 1 &&
         read(out[0], &c, 1) == 1) {
    line.push_back(c);
  }
  close(out[0]);
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw std::runtime_error("the test server did not start");
}

LocalHttpsServer::~LocalHttpsServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // Waits for the process to end, so that it can't write into the log directory while it is
    // being removed.
    waitpid(pid_, &status, 0);
  }
  std::error_code ignored;
  fs::remove_all(logDir_, ignored);
}

QuoteClientSettings LocalHttpsServer::ClientSettings(std::string_view rootsPem) const {
  QuoteClientSettings settings;
  settings.rootsPem = rootsPem;
  settings.connectTo = {"papi.icbc.com.cn:443:127.0.0.1:" + std::to_string(port_)};
  return settings;
}

std::vector<std::string> LocalHttpsServer::Requests() const {
  std::vector<std::string> requests;
  // Files are numbered from 1, and the first missing number ends the list.
  for (int n = 1;; ++n) {
    const std::string path = logDir_ + "/request-" + std::to_string(n) + ".bin";
    if (!fs::exists(path)) return requests;
    requests.push_back(ReadFile(path));
  }
}

std::vector<std::string> LocalHttpsServer::Connections() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(logDir_ + "/connections.txt"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  setenv(name, value, 1);
}

ScopedEnv::~ScopedEnv() {
  // A variable that was unset is removed again, not left behind as empty.
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

}  // namespace feed::testing
