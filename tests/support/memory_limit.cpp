/*
 * Turns the first number of /proc/self/statm, the process's total size in pages, into a byte limit
 * and sets it with setrlimit.
 */
#include "support/memory_limit.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <fstream>

namespace testing_support {

#ifdef _WIN32
bool LimitAddressSpaceToInUsePlus(std::size_t) { return false; }
#else
bool LimitAddressSpaceToInUsePlus(std::size_t extraBytes) {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  if (pages == 0) return false;
  const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + extraBytes;
  // Soft and hard limit are equal, so an unprivileged process cannot raise it again.
  const rlimit memory{limit, limit};
  return setrlimit(RLIMIT_AS, &memory) == 0;
}

#endif

}  // namespace testing_support
