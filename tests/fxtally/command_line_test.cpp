/*
 * Checks how command-line words turn into an outcome, the author switch and an error message, and
 * what the usage text looks like. The main test is a table: a typed line is split by Words,
 * parsed, and compared field by field. Arguments are passed without the program name. The message
 * carries no line feed, while the usage lines do.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "fxtally/command_line.h"

namespace {

using fxtally::CommandLine;
using Outcome = CommandLine::Outcome;

// Splits at whitespace, so "" gives no arguments at all. A row of the table therefore cannot hold
// an empty argument or one with a blank inside; such input has to be passed as a list, as the test
// of escapes does with its tab.
std::vector<std::string> Words(const std::string& typed) {
  std::istringstream words(typed);
  std::vector<std::string> arguments;
  for (std::string word; words >> word;) arguments.push_back(word);
  return arguments;
}

struct ParseCase {
  std::string typed;
  Outcome outcome;
  bool showAuthor;
  std::string message;
};

// Parsing goes left to right and stops at the first word that settles it: "-x -h" is an error but
// "-h -x" is help. A plain word, "-" or "--" ends the flags, so "-- -author" leaves the switch
// off. A name ends at its first "=", which is why "--x=a=b" reports -x.
TEST(ParseCommandLine, FormsMessagesAndLastOccurrence) {
  const ParseCase cases[] = {
      {"", Outcome::Run, false, ""},
      {"-author", Outcome::Run, true, ""},
      {"--author", Outcome::Run, true, ""},
      {"-author=true", Outcome::Run, true, ""},
      {"-author=1", Outcome::Run, true, ""},
      {"-author=T", Outcome::Run, true, ""},
      {"--author=True", Outcome::Run, true, ""},
      {"-author=TRUE", Outcome::Run, true, ""},
      {"-author=false", Outcome::Run, false, ""},
      {"-author=0", Outcome::Run, false, ""},
      {"-author=F", Outcome::Run, false, ""},
      {"-author false", Outcome::Run, true, ""},  // the value never comes from the next word
      {"x -author", Outcome::Run, false, ""},
      {"-- -author", Outcome::Run, false, ""},
      {"- -author", Outcome::Run, false, ""},
      {"/? -author", Outcome::Run, false, ""},
      {"-author x y", Outcome::Run, true, ""},
      {"-author -author=false", Outcome::Run, false, ""},
      {"-author=0 --author", Outcome::Run, true, ""},
      {"-author -- -x", Outcome::Run, true, ""},
      {"-author -x", Outcome::Error, false, "flag provided but not defined: -x"},
      {"-author=yes", Outcome::Error, false,
       "invalid boolean value \"yes\" for -author: parse error"},
      {"-author=", Outcome::Error, false, "invalid boolean value \"\" for -author: parse error"},
      {"-author=tRUE", Outcome::Error, false,
       "invalid boolean value \"tRUE\" for -author: parse error"},
      {"-Author", Outcome::Error, false, "flag provided but not defined: -Author"},
      {"-x", Outcome::Error, false, "flag provided but not defined: -x"},
      {"-x=1", Outcome::Error, false, "flag provided but not defined: -x"},
      {"--x=a=b", Outcome::Error, false, "flag provided but not defined: -x"},
      {"---author", Outcome::Error, false, "bad flag syntax: ---author"},
      {"-=1", Outcome::Error, false, "bad flag syntax: -=1"},
      {"--=x", Outcome::Error, false, "bad flag syntax: --=x"},
      {"-h", Outcome::Help, false, ""},
      {"-help", Outcome::Help, false, ""},
      {"--help", Outcome::Help, false, ""},
      {"-h=1", Outcome::Help, false, ""},
      {"-x -h", Outcome::Error, false, "flag provided but not defined: -x"},
      {"-h -x", Outcome::Help, false, ""},
  };
  for (const auto& c : cases) {
    const CommandLine parsed = fxtally::ParseCommandLine(Words(c.typed));
    EXPECT_EQ(parsed.outcome, c.outcome) << c.typed;
    EXPECT_EQ(parsed.message, c.message) << c.typed;
    // The switch is compared for Run rows only. In Error and Help rows the false is a filler:
    // "-author -x" fails after -author was already read.
    if (c.outcome == Outcome::Run) {
      EXPECT_EQ(parsed.showAuthor, c.showAuthor) << c.typed;
    }
  }
}

TEST(ParseCommandLine, InvalidValueIsQuotedWithEscapes) {
  // The value holds a quote, a tab, a control byte and a byte that is not UTF-8, so one message
  // shows four kinds of escape.
  const CommandLine parsed = fxtally::ParseCommandLine({"-author=a\"b\tc\x01\xFF"});
  EXPECT_EQ(parsed.message,
            "invalid boolean value \"a\\\"b\\tc\\x01\\xff\" for -author: parse error");
}

TEST(UsageLines, NameAsInvokedThenFlagThenEmptyUsage) {
  // The backslashes of the path come out single, so the name is not escaped here.
  const std::vector<std::string> expected{"Usage of C:\\tools\\fxtally.exe:\n", "  -author\n",
                                          "    \t\n"};
  EXPECT_EQ(fxtally::UsageLines("C:\\tools\\fxtally.exe"), expected);
}

}  // namespace
