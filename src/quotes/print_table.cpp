/*
 * Shows a quote list as a framed table followed by fixed notes. RenderTable pulls the rows through
 * QuoteRows, which builds each one from the current record and hands it straight to the visitor.
 */
#include "quotes/print_table.h"

#include <functional>
#include <string>
#include <vector>

#include "table/table_render.h"

namespace quotes {
namespace {

constexpr std::array<std::string_view, 3> kNoteLines{
    "备注：",
    "1. 单位：人民币/100外币。",
    "2. 本牌价展示的汇率仅供参考，成交价以各地分行实际交易汇率为准。",
};

// One row per quote, made as the renderer asks for it.
class QuoteRows : public table::RowSource {
 public:
  explicit QuoteRows(const feed::QuoteList& list) : list_(list) {}

  void ForEachRow(const std::function<void(Row)>& visit) const override {
    // One buffer serves the whole pass. The last cell is a view into it, and the next record
    // overwrites it, so a visitor must copy what it wants to keep.
    std::string publishedAt;
    list_.ForEach([&](const feed::GetLatestData& quote) {
      publishedAt.assign(quote.PublishDate).append(" ").append(quote.PublishTime);
      // Buying prices come before selling ones, unlike the record's field order.
      const std::array<std::string_view, 7> row{
          quote.CurrencyCHName, quote.CurrencyENName, quote.ForeignBuy, quote.CashBuy,
          quote.ForeignSell,    quote.CashSell,       publishedAt};
      visit(row);
    });
  }

 private:
  // Not owned: the list must outlive this object. In PrintTable the temporary QuoteRows lasts
  // until RenderTable returns.
  const feed::QuoteList& list_;
};

}  // namespace

void PrintTable(console::OutputStream& out, const feed::QuoteList& list,
                const table::DisplayRules& rules) {
  const std::vector<std::string> header(headerLabels.begin(), headerLabels.end());
  table::RenderTable(out, header, QuoteRows(list),
                     table::TableStyle{table::asciiFrame, table::TextAlign::Left}, rules);

  // Reused for each note, so that the text and its newline go out in a single write.
  std::string line;
  for (const std::string_view note : kNoteLines) {
    line.assign(note);
    line.push_back('\n');
    out.Write(line);
  }
}

}  // namespace quotes
