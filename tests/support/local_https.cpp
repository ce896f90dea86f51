#include "support/local_https.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace transport::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kScriptDir[] = FXTALLY_SOURCE_DIR "/tests/support";
constexpr char kPkiLink[] = "test-pki";
constexpr char kGenerationPrefix[] = "test-pki.";

std::string Python() {
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

/// Whether the set `marker` completes is less than a week old and made by the current recipe.
bool Fresh(const fs::path& marker) {
  std::error_code error;
  const auto written = fs::last_write_time(marker, error);
  std::error_code recipeError;
  const auto recipe = fs::last_write_time(fs::path(kScriptDir) / "make_test_pki.sh", recipeError);
  return !error && fs::file_time_type::clock::now() - written < std::chrono::hours(24 * 7) &&
         (recipeError || recipe <= written);
}

/// An exclusive flock on a file, held for the life of the object.
class FileLock {
 public:
  explicit FileLock(const fs::path& path)
      : fd_(open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644)) {
    if (fd_ < 0 || flock(fd_, LOCK_EX) != 0) {
      throw std::runtime_error("cannot lock " + path.string());
    }
  }
  ~FileLock() {
    if (fd_ >= 0) close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

/// A new, empty directory "test-pki.XXXXXX" in `parent`; its name.
std::string NewGeneration(const fs::path& parent) {
  std::string path = (parent / kGenerationPrefix).string() + "XXXXXX";
  if (!mkdtemp(path.data())) {
    throw std::runtime_error("cannot make a directory in " + parent.string());
  }
  return fs::path(path).filename().string();
}

/// Makes a complete set of test certificates in `parent`, in a directory of its own; its name.
std::string MakeGeneration(const fs::path& parent) {
  const std::string name = NewGeneration(parent);
  const fs::path dir = parent / name;
  const std::string command =
      "sh '" + std::string(kScriptDir) + "/make_test_pki.sh' '" + dir.string() + "' >/dev/null";
  if (std::system(command.c_str()) != 0) {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    throw std::runtime_error("make_test_pki.sh failed");
  }
  std::ofstream(dir / "complete") << "made by make_test_pki.sh\n";
  return name;
}

/// Points the link `parent`/test-pki at `generation` in one step; the name it had, if any.
std::string SwitchTo(const fs::path& parent, const std::string& generation) {
  const fs::path link = parent / kPkiLink;
  std::error_code error;
  std::string previous = fs::read_symlink(link, error).string();
  if (error && fs::is_directory(fs::symlink_status(link))) {
    // A directory of the former layout: moved aside, to be removed like an old generation.
    previous = NewGeneration(parent);
    fs::rename(link, parent / previous);
  }
  const fs::path next = parent / (std::string(kGenerationPrefix) + "link");
  fs::remove(next, error);
  fs::create_symlink(generation, next);
  fs::rename(next, link);
  return previous;
}

/// Removes the generations in `parent` but the current and the one before it: a program
/// started before the switch may still be using that one.
void RemoveOldGenerations(const fs::path& parent, const std::string& current,
                          const std::string& previous) {
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator(parent, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kGenerationPrefix) || name == current || name == previous) continue;
    if (!fs::is_directory(entry.symlink_status())) continue;  // the lock and the new link
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

}  // namespace

const std::string& TestPkiDir() {
  // Resolved once, so that everything this program reads comes from one generation even
  // when another program replaces the link meanwhile.
  static const std::string dir = [] {
    const fs::path parent(FXTALLY_BINARY_DIR);
    // Several test programs start at once under ctest -j: the first one makes the files.
    const FileLock lock(parent / "test-pki.lock");
    std::error_code error;
    std::string generation = fs::read_symlink(parent / kPkiLink, error).string();
    if (error || !Fresh(parent / generation / "complete")) {
      generation = MakeGeneration(parent);
      RemoveOldGenerations(parent, generation, SwitchTo(parent, generation));
    }
    return (parent / generation).string();
  }();
  return dir;
}

std::string TestRootPem() { return ReadFile(TestPkiDir() + "/root.pem"); }

int UnusedLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  close(fd);
  if (!bound) throw std::runtime_error("cannot bind a port of 127.0.0.1");
  return ntohs(address.sin_port);
}

LocalHttpsServer::LocalHttpsServer(const std::string& scenarioJson) {
  const std::string& pki = TestPkiDir();
  char logTemplate[] = "/tmp/fxtally-https-XXXXXX";
  if (!mkdtemp(logTemplate)) throw std::runtime_error("mkdtemp failed");
  logDir_ = logTemplate;
  // The destructor does not run for a constructor that throws.
  const auto fail = [this](const std::string& message) {
    Stop();
    std::error_code ignored;
    fs::remove_all(logDir_, ignored);
    throw std::runtime_error(message);
  };
  const std::string python = Python();
  const std::string script = std::string(kScriptDir) + "/https_test_server.py";
  const std::string errors = logDir_ + "/server-stderr.txt";
  std::string stopAtEof = "--stop-at-stdin-eof";
  std::vector<char*> argv = {const_cast<char*>(python.c_str()),
                             const_cast<char*>(script.c_str()),
                             const_cast<char*>(logDir_.c_str()),
                             const_cast<char*>(pki.c_str()),
                             const_cast<char*>(scenarioJson.c_str()),
                             stopAtEof.data(),
                             nullptr};
  // Close-on-exec, so that only this process holds the write end of the server's standard
  // input: when it ends, however it ends, the server reads end of file and exits.
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0) fail("pipe failed");
  lifeline_ = in[1];
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    fail("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // Not the test's standard error: ctest waits for every holder of that to close it.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int spawned = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    pid_ = -1;
    fail("cannot start " + python);
  }
  // The server prints its port once it listens.
  std::string line;
  pollfd ready{out[0], POLLIN, 0};
  char c = 0;
  while (line.find('\n') == std::string::npos && poll(&ready, 1, 20000) == 1 &&
         read(out[0], &c, 1) == 1) {
    line.push_back(c);
  }
  close(out[0]);
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) fail("the test server did not start: " + ReadFile(errors));
}

void LocalHttpsServer::Stop() {
  if (lifeline_ >= 0) close(lifeline_);
  lifeline_ = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

LocalHttpsServer::~LocalHttpsServer() {
  Stop();
  std::error_code ignored;
  fs::remove_all(logDir_, ignored);
}

QuoteClientSettings LocalHttpsServer::ClientSettings(trust::RootPool& roots) const {
  QuoteClientSettings settings;
  settings.roots = &roots;
  settings.connectTo = {ConnectToLocalPort(port_)};
  return settings;
}

std::vector<std::string> LocalHttpsServer::Requests() const {
  std::vector<std::string> requests;
  for (int n = 1;; ++n) {
    const std::string path = logDir_ + "/request-" + std::to_string(n) + ".bin";
    if (!fs::exists(path)) return requests;
    requests.push_back(ReadFile(path));
  }
}

namespace {

std::vector<std::string> LinesOf(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> LocalHttpsServer::Connections() const {
  return LinesOf(logDir_ + "/connections.txt");
}

std::vector<std::string> LocalHttpsServer::ClientHellos() const {
  return LinesOf(logDir_ + "/hellos.txt");
}

}  // namespace transport::testing
