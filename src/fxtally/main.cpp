#include "console/console.h"
#include "feed/quote_client.h"
#include "fxtally/program.h"

int main(int argc, char** argv) {
  return fxtally::RunProgram(console::CommandLineArguments(argc, argv),
                             feed::ProductionQuoteClientSettings());
}
