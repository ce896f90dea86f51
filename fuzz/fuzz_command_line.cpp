// The command line over any argument vector (arguments separated by NUL bytes), through
// the whole run with a canned transport: exit status, what goes to each stream, and whether
// a request is sent.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fxtally/command_line.h"
#include "fxtally/run_flow.h"
#include "support/canned_transport.h"
#include "support/captured_stream.h"
#include "table/display_rules.h"

namespace {

// Used both as args[0] and for the expected usage text, so the two name the same program.
constexpr char kProgram[] = "fxtally";
constexpr char kCannedError[] = "canned failure";

// Aborting is what makes libFuzzer record the input as a failure.
void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

std::string Usage() {
  std::string usage;
  for (const std::string& line : fxtally::UsageLines(kProgram)) usage += line;
  return usage;
}

// substr stops at the end of the text, so a text shorter than the prefix compares unequal and does
// not throw.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args{kProgram};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      // Empty arguments are kept, as a shell can pass them too.
      args.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  // The bytes after the last NUL are an argument even when there are none: "a" and a NUL give "a"
  // and "", while empty input gives no argument at all.
  if (size > 0) args.push_back(current);
  // ParseCommandLine takes the arguments without the program name, Run with it.
  const std::vector<std::string> arguments(args.begin() + 1, args.end());

  // Parsed here as well as inside Run, so that what Run did can be held against the parser's
  // verdict.
  const fxtally::CommandLine parsed = fxtally::ParseCommandLine(arguments);
  feed::testing::CannedTransport transport = feed::testing::Failing(kCannedError);
  console::testing::CapturedStream out;
  console::testing::CapturedStream err;
  static const table::DisplayRules display = table::DecideDisplayRules();
  const int status = fxtally::Run(args, out, err, transport, display);

  // An argument that is no flag ends the parsing before anything is judged.
  if (arguments.empty() || arguments[0].size() < 2 || arguments[0][0] != '-' ||
      arguments[0] == "--") {
    // Covers no arguments, an empty first one, a lone "-", a plain word and "--"; flags that come
    // after these must have no effect.
    Check(parsed.outcome == fxtally::CommandLine::Outcome::Run && !parsed.showAuthor,
          "a command line without a leading flag was not a plain run");
  }
  switch (parsed.outcome) {
    case fxtally::CommandLine::Outcome::Help:
      // The usage goes to the error stream even when asked for; standard output stays untouched.
      Check(status == 0 && out.Writes().empty() && err.Text() == Usage(), "help");
      Check(transport.requests.empty(), "help sent a request");
      break;
    case fxtally::CommandLine::Outcome::Error:
      Check(status == 2, "a command-line error did not exit with 2");
      Check(out.Writes().empty() && err.Text() == parsed.message + "\n" + Usage(),
            "a command-line error printed something else than its message and the usage");
      // Each message must have one of three forms, and the switch arm for errors relies on nothing
      // else about its wording.
      Check(StartsWith(parsed.message, "bad flag syntax: ") ||
                StartsWith(parsed.message, "flag provided but not defined: -") ||
                (StartsWith(parsed.message, "invalid boolean value \"") &&
                 parsed.message.ends_with("\" for -author: parse error")),
            "a command-line message of no known form");
      // Only the form that quotes a value is held to a single line.
      Check(
          !StartsWith(parsed.message, "invalid") || parsed.message.find('\n') == std::string::npos,
          "a quoted value let a line feed through");
      Check(transport.requests.empty(), "a command-line error sent a request");
      break;
    case fxtally::CommandLine::Outcome::Run:
      Check(status == 0, "a run did not exit with 0");
      if (parsed.showAuthor) {
        // Counts writes, not lines: the banner must reach the stream in six separate writes.
        Check(out.Writes().size() == 6 && err.Writes().empty(), "the banner");
        Check(transport.requests.empty(), "the banner sent a request");
      } else {
        // The transport always fails here, so a quote run leaves one write on the error stream,
        // ending in the canned text and CR LF, and still exits with 0.
        Check(out.Writes().empty() && err.Writes().size() == 1 &&
                  err.Text().ends_with(std::string(kCannedError) + "\r\n"),
              "a quote run without its failure line");
        Check(transport.requests.size() == 1, "a quote run did not send exactly one request");
      }
      break;
  }
  return 0;
}
