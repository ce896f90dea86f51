#pragma once

#include <string>
#include <vector>

#include "transport/quote_client.h"

namespace fxtally {

/// The whole process after main(): the start-up steps (name lookups held to the C library's
/// built-in services, a closed pipe made harmless, the display rules decided, the console's
/// output mode prepared), the standard streams, a `quoteClient` made from `settings`, then
/// one Run. `args` starts with the program's name as invoked. Returns the exit status.
int RunProgram(const std::vector<std::string>& args,
               const transport::QuoteClientSettings& settings);

}  // namespace fxtally
