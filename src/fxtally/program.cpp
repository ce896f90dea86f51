#include "fxtally/program.h"

#include <csignal>

#include "console/console.h"
#include "fxtally/run_flow.h"
#include "table/display_rules.h"
#include "transport/name_lookup.h"

namespace fxtally {

int RunProgram(const std::vector<std::string>& args,
               const transport::QuoteClientSettings& settings) {
  transport::HoldNameLookupToBuiltIns();  // before anything can look a name up
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe must not end the run; writes just fail
#endif
  const table::DisplayRules display = table::DecideDisplayRules();
  console::PrepareConsoleOutput();
  const auto out = console::OpenStandardStream(console::StandardHandle::Output);
  const auto err = console::OpenStandardStream(console::StandardHandle::Error);
  transport::QuoteClient quoteClient(settings);  // parses nothing until used
  return Run(args, *out, *err, quoteClient, display);
}

}  // namespace fxtally
