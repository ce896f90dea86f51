/*
 * Carries out one run: the command line is settled first, and only the Run outcome goes on to the
 * banner or the fetch. The banner path returns before the transport is used. A fetched result
 * either becomes a failure line on err or is handed to PrintTable, which writes to out.
 */
#include "fxtally/run_flow.h"

#include <new>

#include "feed/get_latest.h"
#include "fxtally/author_banner.h"
#include "fxtally/command_line.h"
#include "fxtally/exit_status.h"
#include "fxtally/failure_line.h"
#include "quotes/print_table.h"

namespace fxtally {
namespace {

// Has no line ending because FormatFailureLine adds one; the table message below is written
// directly and carries its own.
constexpr char kFailureTooLargeToPrint[] = "out of memory while printing the failure";
constexpr char kTableOutOfMemory[] = "out of memory while printing the quote table\n";

void WriteUsage(console::OutputStream& err, std::string_view programName) {
  for (const std::string& line : UsageLines(programName)) err.Write(line);
}

}  // namespace

int Run(const std::vector<std::string>& args, console::OutputStream& out,
        console::OutputStream& err, feed::QuoteTransport& quoteClient,
        const table::DisplayRules& display) {
  const std::string programName = args.empty() ? std::string() : args.front();
  // The offset is 0 for an empty args, since stepping past begin() of an empty vector is
  // undefined.
  const std::vector<std::string> arguments(args.begin() + (args.empty() ? 0 : 1), args.end());

  const CommandLine commandLine = ParseCommandLine(arguments);
  switch (commandLine.outcome) {
    case CommandLine::Outcome::Help: WriteUsage(err, programName); return kExitSuccess;
    case CommandLine::Outcome::Error:
      err.Write(commandLine.message + "\n");
      WriteUsage(err, programName);
      return kExitCommandLineError;
    case CommandLine::Outcome::Run: break;
  }

  if (commandLine.showAuthor) {
    AuthorInformation(out);
    return kExitSuccess;
  }
  const auto list = feed::GetLatest(quoteClient);
  if (!list.ok()) {
    try {
      // If this throws, unwinding releases the lock held inside WriteFailureLine before the
      // handler runs, so the second call can take it again.
      WriteFailureLine(err, list.error());
    } catch (const std::bad_alloc&) {
      // The line would hold a whole answer ("resp code is ..., body is ...").
      WriteFailureLine(err, kFailureTooLargeToPrint);
    }
    return kExitSuccess;
  }
  try {
    quotes::PrintTable(out, list.value(), display);
  } catch (const std::bad_alloc&) {
    // A table is as wide as its widest text; what was printed stays, the rest is dropped.
    err.Write(kTableOutOfMemory);
  }
  return kExitSuccess;
}

}  // namespace fxtally
