#include "console/console.h"
#include "feed/quote_client.h"
#include "fxtally/program.h"

#ifdef _WIN32
int wmain(int argc, console::ArgumentChar** argv) {
#else
int main(int argc, console::ArgumentChar** argv) {
#endif
  return fxtally::RunProgram(console::CommandLineArguments(argc, argv),
                             feed::ProductionQuoteClientSettings());
}
