// The whole program with a test-only quote client: trusts the roots of a PEM file and sends
// the bank's host to 127.0.0.1:PORT. The production program has no such switch; end-to-end
// tests and benchmarks run this instead.
//
// Usage: fxtally_local_run ROOTS_PEM_FILE PORT [fxtally arguments...]
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "fxtally/program.h"
#include "support/local_client.h"
#include "trust/root_pool.h"

#ifdef _WIN32
int wmain(int argc, console::ArgumentChar** argv) {
#else
int main(int argc, console::ArgumentChar** argv) {
#endif
  std::vector<std::string> args = console::CommandLineArguments(argc, argv);
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: fxtally_local_run ROOTS_PEM_FILE PORT [fxtally arguments...]\n");
    return 2;
  }
  const std::string rootsPem = transport::testing::ReadFile(args[1]);
  trust::RootPool roots(rootsPem);
  transport::QuoteClientSettings settings;
  settings.roots = &roots;
  settings.connectTo = {transport::testing::ConnectToLocalPort(std::stoi(args[2]))};
  args.erase(args.begin(), args.begin() + 3);
  args.insert(args.begin(), "fxtally");
  return fxtally::RunProgram(args, settings);
}
