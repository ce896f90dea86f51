#include "table/table_render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/output_stream.h"
#include "support/captured_stream.h"
#include "support/fake_environment.h"
#include "support/quote_output.h"
#include "table/print_table.h"
#include "table/tab_columns.h"
#include "table/width_mode.h"

namespace table {
namespace {

using Texts = std::vector<std::string>;
using Rows = std::vector<Texts>;

// Every case starts in the narrow mode the program has without East Asian settings.
class RenderTableTest : public ::testing::Test {
 protected:
  void SetUp() override { UseWidthMode({}); }
  void TearDown() override { UseWidthMode({}); }

  // The writes of one table; comparing them with whole lines also checks that
  // every line went out in one write.
  static Texts Render(const Texts& header, const Rows& rows,
                      TextAlign bodyAlign = TextAlign::Left) {
    console::testing::CapturedStream stream;
    RenderTable(stream, header, rows, TableStyle{asciiFrame, bodyAlign});
    return stream.Writes();
  }

  static Texts WithLineFeeds(Texts lines) {
    for (auto& line : lines) line += '\n';
    return lines;
  }
};

const Texts kQuoteHeader(headerLabels.begin(), headerLabels.end());

TEST_F(RenderTableTest, QuoteExampleWithTwoRows) {
  const Rows rows = {
      {"美元", "USD", "711.64", "706.83", "714.62", "714.62", "2025-11-05 10:30:00"},
      {"港币", "HKD", "91.42", "91.06", "91.78", "91.78", "2025-11-05 10:30:00"},
  };
  EXPECT_EQ(Render(kQuoteHeader, rows),
            fxtally::testing::LinesOf(fxtally::testing::kExampleQuoteTable));
}

TEST_F(RenderTableTest, QuoteExampleWithEmptyBody) {
  EXPECT_EQ(Render(kQuoteHeader, {}),
            fxtally::testing::LinesOf(fxtally::testing::kEmptyQuoteTable));
}

struct RenderCase {
  Texts header;
  Rows rows;
  Texts expected;
  const char* note;
};

void ExpectCases(const std::vector<RenderCase>& cases, TextAlign bodyAlign = TextAlign::Left) {
  for (const auto& c : cases) {
    console::testing::CapturedStream stream;
    RenderTable(stream, c.header, c.rows, TableStyle{asciiFrame, bodyAlign});
    Texts expected = c.expected;
    for (auto& line : expected) line += '\n';
    EXPECT_EQ(stream.Writes(), expected) << c.note;
  }
}

TEST_F(RenderTableTest, CellsAndVisualLines) {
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

TEST_F(RenderTableTest, CentredBody) {
  ExpectCases(
      {
          {{"a"},
           {{"xy"}, {"wxyz"}, {"\x01"}},
           {"+------+", "|  A   |", "+------+", "|  xy  |", "| wxyz |", "|  \x01    |", "+------+"},
           "centred body cells, with the re-measured control character padded right"},
      },
      TextAlign::Center);
}

TEST_F(RenderTableTest, TabBecomesTabColumnsSpaces) {
  // Built with append: GCC 12 warns falsely (-Wrestrict) on "x" + std::string(n, ' ').
  const std::size_t tab = static_cast<std::size_t>(TabColumns());
  std::string rule(tab + 6, '-');  // the column is tab + 4 wide, the label 1
  rule.front() = rule.back() = '+';
  const std::size_t spare = tab + 1;
  std::string header = "|";
  header.append(spare / 2, ' ').append(" A ").append(spare - spare / 2, ' ').append("|");
  std::string body = "| x";
  body.append(tab, ' ').append("y |");
  EXPECT_EQ(Render({"a"}, {{"x\ty"}}), WithLineFeeds({rule, header, rule, body, rule}));
}

struct TabCase {
  std::string text;
  const char* note;
};

TEST_F(RenderTableTest, ATabIsMeasuredAndPrintedAsTheSpacesItBecomes) {
  const std::string spaces(static_cast<std::size_t>(TabColumns()), ' ');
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
      EXPECT_EQ(Render({"a"}, {{c.text, "z"}}, align), Render({"a"}, {{expanded, "z"}}, align))
          << c.note;
    }
  }
}

TEST_F(RenderTableTest, AmbiguousCharactersFollowTheWidthMode) {
  const Rows rows = {{"±1"}, {"─"}};
  EXPECT_EQ(Render({"a"}, rows), WithLineFeeds({
                                     "+----+",
                                     "| A  |",
                                     "+----+",
                                     "| ±1 |",
                                     "| ─  |",
                                     "+----+",
                                 }))
      << "narrow: one column each";

  UseWidthMode({true, false});
  EXPECT_EQ(Render({"a"}, rows), WithLineFeeds({
                                     "+-----+",
                                     "|  A  |",
                                     "+-----+",
                                     "| ±1 |",
                                     "| ─  |",
                                     "+-----+",
                                 }))
      << "wide: two columns each";

  UseWidthMode({true, true});
  EXPECT_EQ(Render({"a"}, rows), WithLineFeeds({
                                     "+-----+",
                                     "|  A  |",
                                     "+-----+",
                                     "| ±1 |",
                                     "| ─   |",
                                     "+-----+",
                                 }))
      << "wide with narrow box drawing: the box line is one column again";
}

}  // namespace
}  // namespace table
