#pragma once

#include <string>
#include <vector>

#include "console/output_stream.h"
#include "feed/http_exchange.h"
#include "table/display_rules.h"

namespace fxtally {

/// One run of the program: parses `args` (args[0] is the program name as invoked),
/// then prints the banner or fetches and prints the quotes, the table measured under
/// `display`. Returns the exit status:
/// 2 after a command-line error, 0 otherwise (also when fetching failed). Running out of
/// memory ends the run like a failed fetch: with the failure line, or, while the table is
/// printed, with the line "out of memory while printing the quote table" on `err`.
int Run(const std::vector<std::string>& args, console::OutputStream& out,
        console::OutputStream& err, feed::QuoteTransport& quoteClient,
        const table::DisplayRules& display);

}  // namespace fxtally
