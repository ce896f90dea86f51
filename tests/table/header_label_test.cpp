/*
 * Checks PrepareHeaderLabel through tables that pair a label with the lines it must become. The
 * cases follow the order of its steps: the split into words, the replacing of underscores and
 * stray full stops by spaces, and the trimming and upper-casing. Valid text, blank or nearly blank
 * text, and invalid UTF-8 have a test each, since the last skips the split.
 */
#include "table/header_label.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_environment.h"

namespace table {
namespace {

using Lines = std::vector<std::string>;

// The invalid UTF-8 test expects a tab to become kDefaultTabColumns spaces, so these rules must
// give that width.
const DisplayRules kRules = RulesIn({});

struct LabelCase {
  std::string label;
  Lines expected;
  const char* note;
};

// Two traces: "a__b" is split into "a __ b", and the two underscores then turn into spaces between
// the two already there, four in all. "a.b" becomes "a . b", where the full stop stands alone
// between spaces and is kept.
TEST(PrepareHeaderLabel, SplitsWordsAndUpperCases) {
  const LabelCase cases[] = {
      {"buyRate", {"BUY RATE"}, "a capital starts a new word"},
      {"cash_sell", {"CASH SELL"}, "an underscore run is dropped"},
      {"XMLFile", {"XML FILE"}, "the last capital of an acronym starts the next word"},
      {"HTTPServer2Go", {"HTTP SERVER 2 GO"}, "digits are words; a lone capital moves whole"},
      {"3.14", {"3 . 14"}, "a full stop between spaces stays"},
      {"a.b", {"A . B"}, "the split puts spaces around the full stop"},
      {"a__b", {"A    B"}, "a longer underscore run survives the split, then becomes spaces"},
      {"x..y", {"X    Y"}, "full stops touching each other are replaced"},
      {"a\nb", {"A B"}, "a blank run is dropped, line feed included"},
      {"a-\n-b", {"A -", "- B"}, "a line feed inside a kept run makes two lines"},
      {"a\tb", {"A B"}, "an expanded tab is a blank run"},
      {"straße", {"STRAßE"}, "simple case mapping: sharp s has no one-to-one upper case"},
      {"éclair", {"ÉCLAIR"}, "non-ASCII letters are upper-cased"},
      {"发布时间", {"发布时间"}, "ideographs are one run, unchanged"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrepareHeaderLabel(c.label, kRules), c.expected) << c.note;
}

// What counts as empty is settled after the split: "_" is gone by then and gives an empty line,
// while "__" is still there, turns into spaces and is cut to one space instead of nothing.
TEST(PrepareHeaderLabel, TrimsAndKeepsSomethingOfANonEmptyLabel) {
  const LabelCase cases[] = {
      {"  name  ", {"NAME"}, "spaces at the ends are removed"},
      {"\u3000name\u00A0\t", {"NAME"}, "any White_Space at the ends is removed"},
      {"", {""}, "empty stays empty"},
      {" \t ", {""}, "blank trims to empty"},
      {"_", {""}, "a lone underscore is dropped by the split, leaving nothing"},
      {"__", {" "}, "underscores that only vanish after the split leave one space"},
      {".", {"."}, "a full stop that is the whole text stays"},
      {"-._", {"-"}, "underscore and stray full stop become spaces, then trimmed"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrepareHeaderLabel(c.label, kRules), c.expected) << c.note;
}

// Invalid UTF-8 skips the word split but still goes through the later steps.
TEST(PrepareHeaderLabel, InvalidUtf8IsNotSplit) {
  const std::string spaces(static_cast<std::size_t>(kDefaultTabColumns), ' ');
  // The first literals are cut after \xff because a hex escape would otherwise run on into the
  // letters c and d.
  const LabelCase cases[] = {
      {"ab\xff"
       "cd_e.f",
       {"AB\xff"
        "CD E F"},
       "no split; the invalid byte is kept as it is"},
      {"v1.5\xff", {"V1.5\xff"}, "a full stop between digits stays"},
      {"\xff\tx", {"\xff" + spaces + "X"}, "the tab becomes TabColumns spaces"},
      {"x\n\xfe", {"X", "\xfe"}, "no split, so the line feed survives"},
      {"\xff__", {"\xff"}, "trailing underscores become spaces and are trimmed"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrepareHeaderLabel(c.label, kRules), c.expected) << c.note;
}

}  // namespace
}  // namespace table
