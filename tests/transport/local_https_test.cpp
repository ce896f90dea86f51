// The test server must never outlive the test that started it: a server left running holds
// the test's output open, and ctest waits for it.
#include "support/local_https.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>

namespace transport {
namespace {

TEST(LocalHttpsServer, EndsWithTheProcessThatStartedIt) {
  int report[2];
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
  const pid_t owner = fork();
  ASSERT_GE(owner, 0);
  if (owner == 0) {
    close(report[0]);
    try {
      testing::LocalHttpsServer server(R"({})");
      const std::string line = std::to_string(server.pid()) + " " + server.logDir() + "\n";
      if (write(report[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        std::_Exit(1);
      }
      // Gone without the destructor, as a test that crashes or is killed.
      std::_Exit(0);
    } catch (const std::exception&) {
      std::_Exit(1);
    }
  }
  close(report[1]);
  std::string line;
  char buffer[256];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;) line.append(buffer, got);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(owner, &status, 0), owner);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::istringstream words(line);
  pid_t server = 0;
  std::string logDir;
  words >> server >> logDir;
  ASSERT_GT(server, 0) << line;

  // Not our child: watched through a pidfd, which becomes readable when the process ends.
  const int watch = static_cast<int>(syscall(SYS_pidfd_open, server, 0));
  if (watch >= 0) {
    pollfd ended{watch, POLLIN, 0};
    // Generous, and only so that a server that does not end fails the test instead of
    // holding it: the server normally ends at once.
    const bool gone = poll(&ended, 1, 60000) == 1;
    EXPECT_TRUE(gone) << "the server outlived the process that started it";
    if (!gone) kill(server, SIGKILL);
    close(watch);
  } else {
    EXPECT_EQ(errno, ESRCH) << "pidfd_open failed";
  }
  std::error_code ignored;
  std::filesystem::remove_all(logDir, ignored);
}

TEST(LocalHttpsServer, AServerThatCannotStartLeavesNoProcessBehind) {
  try {
    testing::LocalHttpsServer server("this is no JSON");
    ADD_FAILURE() << "the server started";
  } catch (const std::runtime_error& error) {
    // Its error output went to its log, and comes back in the exception.
    EXPECT_NE(std::string(error.what()).find("JSONDecodeError"), std::string::npos) << error.what();
  }
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child process is left";
  EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace transport
