#include "fxtally/run_flow.h"

#include "feed/get_latest.h"
#include "fxtally/author_banner.h"
#include "fxtally/command_line.h"
#include "fxtally/exit_status.h"
#include "fxtally/failure_line.h"
#include "table/print_table.h"

namespace fxtally {
namespace {

void WriteUsage(console::OutputStream& err, std::string_view programName) {
  for (const std::string& line : UsageLines(programName)) err.Write(line);
}

}  // namespace

int Run(const std::vector<std::string>& args, console::OutputStream& out,
        console::OutputStream& err, feed::QuoteTransport& quoteClient) {
  const std::string programName = args.empty() ? std::string() : args.front();
  const std::vector<std::string> arguments(args.begin() + (args.empty() ? 0 : 1), args.end());

  const CommandLine commandLine = ParseCommandLine(arguments);
  switch (commandLine.outcome) {
    case CommandLine::Outcome::Help:
      WriteUsage(err, programName);
      return kExitSuccess;
    case CommandLine::Outcome::Error:
      err.Write(commandLine.message + "\n");
      WriteUsage(err, programName);
      return kExitCommandLineError;
    case CommandLine::Outcome::Run:
      break;
  }

  if (commandLine.showAuthor) {
    AuthorInformation(out);
    return kExitSuccess;
  }
  const auto quotes = feed::GetLatest(quoteClient);
  if (!quotes.ok()) {
    WriteFailureLine(err, quotes.error());
  } else {
    table::PrintTable(out, quotes.value());
  }
  return kExitSuccess;
}

}  // namespace fxtally
