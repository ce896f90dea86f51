/*
 * Turns the arguments into one CommandLine result, reading them left to right until a non-flag, a
 * "--", a help request or an error ends the loop. Help and errors return at once, so nothing after
 * them is looked at. UsageLines builds the help text from the same flag name that the parser
 * compares against.
 */
#include "fxtally/command_line.h"

#include <algorithm>
#include <array>

#include "text/escape.h"

namespace fxtally {
namespace {

constexpr std::string_view kFlagName = "author";
constexpr std::array<std::string_view, 6> kTrueValues{"1", "t", "T", "TRUE", "true", "True"};
constexpr std::array<std::string_view, 6> kFalseValues{"0", "f", "F", "FALSE", "false", "False"};

bool OneOf(std::string_view value, const std::array<std::string_view, 6>& accepted) {
  return std::find(accepted.begin(), accepted.end(), value) != accepted.end();
}

CommandLine Failure(std::string message) {
  return {CommandLine::Outcome::Error, false, std::move(message)};
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine result;
  for (const std::string& argument : arguments) {
    // An empty argument and a lone "-" count as non-flags; the size check also keeps argument[1]
    // below in range.
    if (argument.size() < 2 || argument[0] != '-') break;
    if (argument == "--") break;

    const std::size_t hyphens = argument[1] == '-' ? 2 : 1;
    const std::string_view body = std::string_view(argument).substr(hyphens);
    if (body.empty() || body[0] == '-' || body[0] == '=') {
      return Failure("bad flag syntax: " + argument);
    }

    // The name ends at the first "=" after its first character; what follows is the value.
    const std::size_t equals = body.find('=', 1);
    // Without "=", equals is npos and substr keeps the whole body. "-author=false" gives the name
    // "author" and the value "false".
    const std::string_view name = body.substr(0, equals);
    const bool hasValue = equals != std::string_view::npos;
    const std::string_view value = hasValue ? body.substr(equals + 1) : std::string_view();

    // The value is not looked at here, so "-h=0" asks for help too.
    if (name == "h" || name == "help") return {CommandLine::Outcome::Help, result.showAuthor, {}};
    if (name != kFlagName) return Failure("flag provided but not defined: -" + std::string(name));

    // A bare "-author" means true, but "-author=" has an empty value that is in neither list and
    // ends as an error.
    if (!hasValue || OneOf(value, kTrueValues)) {
      result.showAuthor = true;
    } else if (OneOf(value, kFalseValues)) {
      result.showAuthor = false;
    } else {
      return Failure("invalid boolean value " + text::Quote(value, text::QuoteStyle::Double) +
                     " for -" + std::string(name) + ": parse error");
    }
  }
  return result;
}

std::vector<std::string> UsageLines(std::string_view programName) {
  return {"Usage of " + std::string(programName) + ":\n", "  -" + std::string(kFlagName) + "\n",
          "    \t\n"};
}

}  // namespace fxtally
