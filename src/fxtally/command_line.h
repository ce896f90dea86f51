#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fxtally {

/// What the command line asks for. `showAuthor` holds the last occurrence of the
/// flag; `message` is the error line (without "\n") when `outcome` is Error.
struct CommandLine {
  enum class Outcome { Run, Help, Error };
  Outcome outcome = Outcome::Run;
  bool showAuthor = false;
  std::string message;
};

/// Parses the arguments after the program's name. Parsing stops at the first
/// argument that is not a flag and after "--"; a value is never taken from the
/// next argument.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

/// The three usage lines, each ending "\n", for the program's name as invoked.
std::vector<std::string> UsageLines(std::string_view programName);

}  // namespace fxtally
