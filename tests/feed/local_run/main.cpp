// The whole run flow with a test-only quote client: trusts the roots of a PEM file and sends
// the bank's host to 127.0.0.1:PORT. The production program has no such switch; the
// benchmark compares this against the curl command line.
//
// Usage: fxtally_local_run ROOTS_PEM_FILE PORT [fxtally arguments...]
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "feed/quote_client.h"
#include "fxtally/run_flow.h"
#include "table/width_mode.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s ROOTS_PEM_FILE PORT [fxtally arguments...]\n", argv[0]);
    return 2;
  }
  // Read in one piece: production reads its roots in place, from the program's own data.
  std::ifstream file(argv[1], std::ios::binary | std::ios::ate);
  std::string rootsPem(static_cast<std::size_t>(std::max<std::streamoff>(file.tellg(), 0)), '\0');
  file.seekg(0);
  file.read(rootsPem.data(), static_cast<std::streamsize>(rootsPem.size()));

  table::DecideWidthMode();
  console::PrepareConsoleOutput();
  const auto out = console::OpenStandardStream(console::StandardHandle::Output);
  const auto err = console::OpenStandardStream(console::StandardHandle::Error);
  feed::QuoteClientSettings settings;
  settings.rootsPem = rootsPem;
  settings.connectTo = {std::string("papi.icbc.com.cn:443:127.0.0.1:") + argv[2]};
  feed::QuoteClient quoteClient(settings);
  std::vector<std::string> args{"fxtally"};
  args.insert(args.end(), argv + 3, argv + argc);
  return fxtally::Run(args, *out, *err, quoteClient);
}
