/*
 * Compares what RenderTable writes to a captured stream with the exact lines expected. Render sets
 * up the stream, frame style and rules and hands back the writes. Fixed pictures go through
 * ExpectCases, while the tab and width mode tests call Render themselves, to pass other rules or
 * to compare two renderings. Header labels are printed in upper case, so a label "a" is expected
 * as "A".
 */
#include "table/table_render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/output_stream.h"
#include "support/captured_stream.h"
#include "support/fake_environment.h"

namespace table {
namespace {

using Texts = std::vector<std::string>;
using Rows = std::vector<Texts>;

// The writes of one table, in the narrow mode the program has without East Asian settings
// unless `rules` says otherwise; comparing them with whole lines also checks that every line
// went out in one write.
Texts Render(const Texts& header, const Rows& rows, TextAlign bodyAlign = TextAlign::Left,
             const DisplayRules& rules = RulesIn({})) {
  console::testing::CapturedStream stream;
  RenderTable(stream, header, rows, TableStyle{asciiFrame, bodyAlign}, rules);
  return stream.Writes();
}

// Takes a copy, so a case's own lines stay without the line feed that ends each write.
Texts WithLineFeeds(Texts lines) {
  for (auto& line : lines) line += '\n';
  return lines;
}

struct RenderCase {
  Texts header;
  Rows rows;
  Texts expected;
  const char* note;
};

// A failed EXPECT does not stop the loop, so one run reports each broken case by its note.
void ExpectCases(const std::vector<RenderCase>& cases, TextAlign bodyAlign = TextAlign::Left) {
  for (const auto& c : cases) {
    EXPECT_EQ(Render(c.header, c.rows, bodyAlign), WithLineFeeds(c.expected)) << c.note;
  }
}

// A column is as wide as its widest text plus one space on each side. In the first case the label
// trims to 1 column and the body text keeps its 4, so the rule has 6 dashes; the label's 3 spare
// columns split into 1 left and 2 right.
TEST(RenderTable, CellsAndVisualLines) {
  ExpectCases({
      {{"  a  "},
       {{"  x "}},
       {"+------+", "|  A   |", "+------+", "|   x  |", "+------+"},
       "body spaces are kept and counted, label spaces are trimmed"},
      {{"ab", "c"},
       {{"", "z"}},
       {"+----+---+", "| AB | C |", "+----+---+", "|    | z |", "+----+---+"},
       "an empty text is a cell of spaces"},
      {{"a"},
       {{"x", "yy"}},
       {"+---+----+", "| A |    |", "+---+----+", "| x | yy |", "+---+----+"},
       "a longer row adds a column with an empty label"},
      {{"a", "b"},
       {{"x"}},
       {"+---+---+", "| A | B |", "+---+---+", "| x |   |", "+---+---+"},
       "a short row is completed with empty texts"},
      {{"a", "b"},
       {{"x\ny", "1"}},
       {"+---+---+", "| A | B |", "+---+---+", "| x | 1 |", "| y |   |", "+---+---+"},
       "a two-line text makes the row two lines high"},
      {{"a", "b"},
       {{"x\n", "1"}, {"x\n\ny", "2"}},
       {"+---+---+", "| A | B |", "+---+---+", "| x | 1 |", "| x | 2 |", "| y |   |", "+---+---+"},
       "wholly empty visual lines after the first are dropped"},
      {{"a", "b"},
       {{"\n", "\n"}, {" \n ", ""}},
       {"+---+---+", "| A | B |", "+---+---+", "|   |   |", "|   |   |", "|   |   |", "+---+---+"},
       "the first visual line always prints; a line holding a space is not empty"},
      {{"a\n-\n\n-"},
       {},
       {"+----+", "| A  |", "| -  |", "|    |", "| -  |", "+----+"},
       "header lines are never dropped, and no rule under a header without rows"},
      {{"ab"},
       {{"abcde"}},
       {"+-------+", "|  AB   |", "+-------+", "| abcde |", "+-------+"},
       "the odd spare column of a centred label goes to the right"},
      {{"x"},
       {{"\x01"}},
       {"+---+", "| X |", "+---+", "| \x01  |", "+---+"},
       "a lone control character is 1 column wide alone but 0 in its cell"},
      {{"x"},
       {{"\x1b[31mred\x1b[0m"}},
       {"+-----+", "|  X  |", "+-----+", "| \x1b[31mred\x1b[0m |", "+-----+"},
       "an escape sequence is measured without and printed with"},
      {{"名"},
       {{"a"}},
       {"+----+", "| 名 |", "+----+", "| a  |", "+----+"},
       "an ideograph is two columns"},
  });
}

// The column is 4 wide. The control character is first taken as 1 column, which leaves 1 spare
// column left and 2 right; in its cell it measures 0, so one more space goes to the right. With
// the margins that makes 2 spaces before it and 4 after.
TEST(RenderTable, CentredBody) {
  ExpectCases(
      {
          {{"a"},
           {{"xy"}, {"wxyz"}, {"\x01"}},
           {"+------+", "|  A   |", "+------+", "|  xy  |", "| wxyz |", "|  \x01    |", "+------+"},
           "centred body cells, with the re-measured control character padded right"},
      },
      TextAlign::Center);
}

TEST(RenderTable, TabBecomesTabColumnsSpaces) {
  for (const int columns : {1, kDefaultTabColumns, 32}) {
    // Built with append: GCC 12 warns falsely (-Wrestrict) on "x" + std::string(n, ' ').
    const auto tab = static_cast<std::size_t>(columns);
    std::string rule(tab + 6, '-');  // the column is tab + 4 wide, the label 1
    rule.front() = rule.back() = '+';
    // The text area is tab + 2 columns and the label takes one of them. With 32 tab columns, 33
    // are spare: 16 go left and 17 right.
    const std::size_t spare = tab + 1;
    std::string header = "|";
    header.append(spare / 2, ' ').append(" A ").append(spare - spare / 2, ' ').append("|");
    std::string body = "| x";
    body.append(tab, ' ').append("y |");
    EXPECT_EQ(Render({"a"}, {{"x\ty"}}, TextAlign::Left, RulesIn({}, columns)),
              WithLineFeeds({rule, header, rule, body, rule}))
        << columns << " columns";
  }
}

struct TabCase {
  std::string text;
  const char* note;
};

TEST(RenderTable, ATabIsMeasuredAndPrintedAsTheSpacesItBecomes) {
  const std::string spaces(static_cast<std::size_t>(kDefaultTabColumns), ' ');
  // The third text shows why tabs must be replaced before escape sequences are looked for: a space
  // may stand inside a control sequence before its final byte, a tab may not.
  const std::vector<TabCase> cases = {
      {"\t", "a lone tab"},
      {"a\t\tb", "tabs between letters"},
      {"\x1b[1\tm", "spaces that complete a control sequence the tab would have broken"},
      {"\t\x1b[1m\t\x1b[0m", "an escape sequence between tabs"},
      {"\t\x01", "a control character beside a tab"},
      {"\t\n\tx\n", "tabs on several lines"},
  };
  for (const TabCase& c : cases) {
    std::string expanded;
    for (const char ch : c.text) expanded += ch == '\t' ? spaces : std::string(1, ch);
    for (const TextAlign align : {TextAlign::Left, TextAlign::Center}) {
      // The second cell puts a border and a letter after the text under test, so wrong padding
      // shows in the line.
      EXPECT_EQ(Render({"a"}, {{c.text, "z"}}, align), Render({"a"}, {{expanded, "z"}}, align))
          << c.note;
    }
  }
}

TEST(RenderTable, AmbiguousCharactersFollowTheWidthMode) {
  // The frame is ASCII and keeps its width in each mode; only the cells change. With wide
  // characters "±1" takes 3 columns, so the rule grows from 4 dashes to 5, and "─" is padded by 1
  // space, or by 2 once box drawing is narrow again.
  const struct {
    WidthMode mode;
    Texts expected;
    const char* note;
  } cases[] = {
      {{false, false},
       {"+----+", "| A  |", "+----+", "| ±1 |", "| ─  |", "+----+"},
       "narrow: one column each"},
      {{true, false},
       {"+-----+", "|  A  |", "+-----+", "| ±1 |", "| ─  |", "+-----+"},
       "wide: two columns each"},
      {{true, true},
       {"+-----+", "|  A  |", "+-----+", "| ±1 |", "| ─   |", "+-----+"},
       "wide with narrow box drawing: the box line is one column again"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Render({"a"}, {{"±1"}, {"─"}}, TextAlign::Left, RulesIn(c.mode)),
              WithLineFeeds(c.expected))
        << c.note;
  }
}

}  // namespace
}  // namespace table
