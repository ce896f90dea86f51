// `fxtally -author` end to end against a program that only prints the same lines and
// links the same libraries: what our own start-up adds.
//
// Usage: bench_startup [PROGRAM]   (default: this build's fxtally; e.g. a release program)
#include <cstdio>
#include <string>
#include <vector>

#include "child_runs.h"

int main(int argc, char** argv) {
  const std::string fxtally =
      argc > 1 ? std::string(argv[1]) : std::string(FXTALLY_BINARY_DIR) + "/fxtally";
  const std::string baseline = std::string(FXTALLY_BINARY_DIR) + "/bench/banner_baseline";
  constexpr int kRuns = 300;
  // Alternating the two programs, so that machine noise hits both alike.
  std::vector<double> ours, theirs;
  for (int i = 0; i < kRuns; ++i) {
    const bench::ChildRun our = bench::TimeChild({fxtally, "-author"}, "/dev/null");
    const bench::ChildRun their = bench::TimeChild({baseline}, "/dev/null");
    if (our.status != 0 || their.status != 0) {
      std::printf("a run failed: fxtally %d, baseline %d\n", our.status, their.status);
      return 1;
    }
    ours.push_back(our.micros);
    theirs.push_back(their.micros);
  }
  const double ourMedian = bench::Median(ours), theirMedian = bench::Median(theirs);
  std::printf("%s -author, median of %d runs: %.0f us\n", fxtally.c_str(), kRuns, ourMedian);
  std::printf("baseline printing the same lines:   %.0f us\n", theirMedian);
  std::printf("ratio (target <= 1.1): %.2f\n", ourMedian / theirMedian);
  return 0;
}
