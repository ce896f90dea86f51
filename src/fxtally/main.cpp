#include "console/console.h"
#include "fxtally/program.h"
#include "transport/quote_client.h"

#ifdef _WIN32
int wmain(int argc, console::ArgumentChar** argv) {
#else
int main(int argc, console::ArgumentChar** argv) {
#endif
  return fxtally::RunProgram(console::CommandLineArguments(argc, argv),
                             transport::ProductionQuoteClientSettings());
}
