#pragma once

#include <cstddef>

namespace testing_support {

/// Whether an address-space limit can be set here: AddressSanitizer claims terabytes of
/// address space up front, so under it none can; Windows has no such limit.
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
inline constexpr bool kCanLimitAddressSpace = false;
#else
inline constexpr bool kCanLimitAddressSpace = true;
#endif

/// Limits this process's address space to what it uses now plus `extraBytes`, so that a
/// larger allocation fails. Meant for a child process (a death test). False if refused.
bool LimitAddressSpaceToInUsePlus(std::size_t extraBytes);

}  // namespace testing_support
