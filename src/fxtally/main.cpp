#include "console/console.h"
#include "fxtally/program.h"
#include "transport/quote_client.h"

int main(int argc, char** argv) {
  return fxtally::RunProgram(console::CommandLineArguments(argc, argv),
                             transport::ProductionQuoteClientSettings());
}
