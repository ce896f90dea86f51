#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "trust/root_pool.h"

namespace trust::testing {

/// Every distinct certificate of `pem`, all parsed at once, in text order: what a RootPool
/// over the same text must trust, found without its index.
std::vector<X509Ptr> ParseAllCertificates(std::string_view pem);

/// How many certificates `pool` has parsed into its store so far.
std::size_t LoadedRootCount(RootPool& pool);

}  // namespace trust::testing
