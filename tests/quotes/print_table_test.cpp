/*
 * Checks the printed quote table from quote records down to single writes. Print sends a list
 * through PrintTable and returns the writes, which are compared with the lines of the expected
 * files or with a table spelled out in the test. Comparing lists of writes checks the text and, at
 * the same time, that each line is one write. Two more tests call the table code directly with the
 * same header labels, which helps tell a fault in the layout from one in the handling of quotes.
 */
#include "quotes/print_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/output_stream.h"
#include "support/captured_stream.h"
#include "support/expected_output.h"
#include "support/fake_environment.h"
#include "support/quote_lists.h"
#include "table/header_label.h"
#include "table/table_render.h"

namespace quotes {
namespace {

using fxtally::testing::EmptyQuoteTable;
using fxtally::testing::ExampleQuoteTable;
using fxtally::testing::LinesOf;
using fxtally::testing::QuoteNotes;
using Lines = std::vector<std::string>;

// The prices are given as foreign buy, foreign sell, cash buy, cash sell, but the table shows
// foreign buy, cash buy, foreign sell, cash sell. So "711.64", "714.62", "706.83", "714.62" prints
// as 711.64, 706.83, 714.62, 714.62.
feed::GetLatestData Quote(std::string chName, std::string enName, std::string foreignBuy,
                          std::string foreignSell, std::string cashBuy, std::string cashSell,
                          std::string date, std::string time) {
  feed::GetLatestData quote;
  // This text and the one in Reference must not show up in the table; if either were printed, the
  // exact comparisons would fail.
  quote.CurrencyType = "ignored type";
  quote.CurrencyCHName = std::move(chName);
  quote.CurrencyENName = std::move(enName);
  quote.Reference = "ignored reference";
  quote.ForeignBuy = std::move(foreignBuy);
  quote.ForeignSell = std::move(foreignSell);
  quote.CashBuy = std::move(cashBuy);
  quote.CashSell = std::move(cashSell);
  quote.PublishDate = std::move(date);
  quote.PublishTime = std::move(time);
  return quote;
}

// The writes of one call, each expected to be exactly one line.
Lines Print(const std::vector<feed::GetLatestData>& list) {
  console::testing::CapturedStream stream;
  PrintTable(stream, feed::testing::QuoteListOf(list), table::RulesIn({}));
  // The writes are copied into the result, since the stream ends with this function.
  return stream.Writes();
}

/// The table's lines, each with its line feed, then the notes.
Lines WithNotes(Lines table) {
  // Line feeds are added before the notes are appended, because the notes already carry theirs.
  for (auto& line : table) line += '\n';
  for (std::string& note : LinesOf(QuoteNotes())) table.push_back(std::move(note));
  return table;
}

TEST(PrintTable, QuotesThenNotes) {
  // Foreign (spot) and cash prices differ so that a swapped column shows.
  const std::vector<feed::GetLatestData> list = {
      Quote("美元", "USD", "711.64", "714.62", "706.83", "714.62", "2025-11-05", "10:30:00"),
      Quote("港币", "HKD", "91.42", "91.78", "91.06", "91.78", "2025-11-05", "10:30:00"),
  };
  // Both sides hold one string per line, so a line sent in two writes fails even if the joined
  // text is right.
  EXPECT_EQ(Print(list), LinesOf(ExampleQuoteTable() + QuoteNotes()));
}

TEST(PrintTable, EmptyListGivesHeaderOnlyAndNotes) {
  EXPECT_EQ(Print({}), LinesOf(EmptyQuoteTable() + QuoteNotes()));
}

// Texts go over as received: spaces kept, no check of numbers, empty date and time
// still joined by their space, duplicates kept in list order.
TEST(PrintTable, FieldsAreHandedOverUnchanged) {
  const std::vector<feed::GetLatestData> list = {
      Quote("欧元", "EUR", " 820.1 ", "830", "-", "", "", ""),
      Quote("欧元", "EUR", "820.2", "830", "-", "", "2025-11-05", ""),
  };
  // The last column shows the joining space: "2025-11-05" and an empty time give 11 columns, and
  // one blank on each side makes 13 dashes. The heading there is 8 columns wide, two for each
  // character, and is centred in the 11.
  const std::string rule =
      "+------+------+------------+------------+------------+------------+-------------+";
  EXPECT_EQ(Print(list),
            WithNotes({
                rule,
                "| 币种 | 缩写 | 现汇买入价 | 现钞买入价 | 现汇卖出价 | 现钞卖出价 |  发布时间   |",
                rule,
                "| 欧元 | EUR  |  820.1     | -          | 830        |            |             |",
                "| 欧元 | EUR  | 820.2      | -          | 830        |            | 2025-11-05  |",
                rule,
            }));
}

// The quote table's header and example rows through the renderer alone, without the notes.
TEST(PrintTable, RendererLaysOutTheQuoteHeader) {
  const table::DisplayRules rules = table::RulesIn({});
  const std::vector<std::string> header(headerLabels.begin(), headerLabels.end());
  // These cells are already in table order with date and time joined, which is the form PrintTable
  // has to produce from the records.
  const std::vector<std::vector<std::string>> rows = {
      {"美元", "USD", "711.64", "706.83", "714.62", "714.62", "2025-11-05 10:30:00"},
      {"港币", "HKD", "91.42", "91.06", "91.78", "91.78", "2025-11-05 10:30:00"},
  };
  const table::TableStyle style{table::asciiFrame, table::TextAlign::Left};
  console::testing::CapturedStream withRows;
  table::RenderTable(withRows, header, rows, style, rules);
  EXPECT_EQ(withRows.Writes(), LinesOf(ExampleQuoteTable()));

  console::testing::CapturedStream withoutRows;
  // No rows at all still gives the header between its rules, the same text as the expected empty
  // table.
  table::RenderTable(withoutRows, header, {}, style, rules);
  EXPECT_EQ(withoutRows.Writes(), LinesOf(EmptyQuoteTable()));
}

TEST(PrintTable, QuoteTableLabelsPassUnchanged) {
  for (const std::string_view label : headerLabels) {
    // The result is a list of lines, so this shows that a label is neither altered nor split over
    // two lines.
    EXPECT_EQ(table::PrepareHeaderLabel(label, table::RulesIn({})), Lines{std::string(label)});
  }
}

}  // namespace
}  // namespace quotes
