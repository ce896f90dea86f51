#include <csignal>

#include "console/console.h"
#include "feed/quote_client.h"
#include "fxtally/run_flow.h"
#include "table/width_mode.h"

int main(int argc, char** argv) {
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe must not end the run; writes just fail
#endif
  table::DecideWidthMode();
  console::PrepareConsoleOutput();
  const auto out = console::OpenStandardStream(console::StandardHandle::Output);
  const auto err = console::OpenStandardStream(console::StandardHandle::Error);
  feed::QuoteClient quoteClient(feed::ProductionQuoteClientSettings());  // parses nothing until used
  return fxtally::Run(console::CommandLineArguments(argc, argv), *out, *err, quoteClient);
}
