// `fxtally -author` end to end against a program that only prints the same lines and
// loads the same libraries: what our own start-up adds.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

double MicrosecondsOfOneRun(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
    std::perror(program.c_str());
    std::exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double, std::micro>(elapsed).count();
}

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  const std::string fxtally = std::string(FXTALLY_BINARY_DIR) + "/fxtally";
  const std::string baseline = std::string(FXTALLY_BINARY_DIR) + "/bench/banner_baseline";
  constexpr int kRuns = 300;
  // Alternating the two programs, so that machine noise hits both alike.
  std::vector<double> ours, theirs;
  for (int i = 0; i < kRuns; ++i) {
    ours.push_back(MicrosecondsOfOneRun(fxtally, {"-author"}));
    theirs.push_back(MicrosecondsOfOneRun(baseline, {}));
  }
  const double ourMedian = Median(ours), theirMedian = Median(theirs);
  std::printf("fxtally -author, median of %d runs: %.0f us\n", kRuns, ourMedian);
  std::printf("baseline printing the same lines:   %.0f us\n", theirMedian);
  std::printf("ratio (target <= 1.2): %.2f\n", ourMedian / theirMedian);
  return 0;
}
