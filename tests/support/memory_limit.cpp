#include "support/memory_limit.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

namespace testing_support {

bool LimitAddressSpaceToInUsePlus(std::size_t extraBytes) {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  if (pages == 0) return false;
  const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + extraBytes;
  const rlimit memory{limit, limit};
  return setrlimit(RLIMIT_AS, &memory) == 0;
}

}  // namespace testing_support
