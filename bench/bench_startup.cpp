// `fxtally -author` end to end against a program that only prints the same lines and
// loads the same libraries: what our own start-up adds.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Sample {
  double microseconds;
  long peakKilobytes;
};

Sample RunOnce(const std::string& program, const std::vector<std::string>& args) {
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
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  posix_spawn_file_actions_destroy(&actions);
  return {std::chrono::duration<double, std::micro>(elapsed).count(), usage.ru_maxrss};
}

// Median of many runs, alternating the two programs so that machine noise hits both.
std::pair<Sample, Sample> MedianPair(const std::string& ours, const std::vector<std::string>& ourArgs,
                                     const std::string& theirs, int runs) {
  std::vector<double> ourTimes, theirTimes;
  long ourPeak = 0, theirPeak = 0;
  for (int i = 0; i < runs; ++i) {
    const Sample a = RunOnce(ours, ourArgs);
    const Sample b = RunOnce(theirs, {});
    ourTimes.push_back(a.microseconds);
    theirTimes.push_back(b.microseconds);
    ourPeak = std::max(ourPeak, a.peakKilobytes);
    theirPeak = std::max(theirPeak, b.peakKilobytes);
  }
  std::nth_element(ourTimes.begin(), ourTimes.begin() + runs / 2, ourTimes.end());
  std::nth_element(theirTimes.begin(), theirTimes.begin() + runs / 2, theirTimes.end());
  return {{ourTimes[runs / 2], ourPeak}, {theirTimes[runs / 2], theirPeak}};
}

}  // namespace

int main() {
  const std::string fxtally = std::string(FXTALLY_BINARY_DIR) + "/fxtally";
  const std::string baseline = std::string(FXTALLY_BINARY_DIR) + "/bench/banner_baseline";
  constexpr int kRuns = 300;
  const auto [ours, theirs] = MedianPair(fxtally, {"-author"}, baseline, kRuns);
  std::printf("fxtally -author, median of %d runs: %.0f us, peak %ld KiB\n", kRuns,
              ours.microseconds, ours.peakKilobytes);
  std::printf("baseline printing the same lines:   %.0f us, peak %ld KiB\n", theirs.microseconds,
              theirs.peakKilobytes);
  std::printf("ratio (target <= 1.2): %.2f\n", ours.microseconds / theirs.microseconds);
  return 0;
}
