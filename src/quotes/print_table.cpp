#include "quotes/print_table.h"

#include <string>

#include "table/table_render.h"

namespace quotes {
namespace {

constexpr std::array<std::string_view, 3> kNoteLines{
    "备注：",
    "1. 单位：人民币/100外币。",
    "2. 本牌价展示的汇率仅供参考，成交价以各地分行实际交易汇率为准。",
};

// Buying prices come before selling ones, unlike the record's field order.
std::vector<std::string> RowOf(const feed::GetLatestData& quote) {
  return {quote.CurrencyCHName,
          quote.CurrencyENName,
          quote.ForeignBuy,
          quote.CashBuy,
          quote.ForeignSell,
          quote.CashSell,
          quote.PublishDate + " " + quote.PublishTime};
}

}  // namespace

void PrintTable(console::OutputStream& out, const std::vector<feed::GetLatestData>& list,
                const table::DisplayRules& rules) {
  const std::vector<std::string> header(headerLabels.begin(), headerLabels.end());
  std::vector<std::vector<std::string>> rows;
  rows.reserve(list.size());
  for (const auto& quote : list) rows.push_back(RowOf(quote));

  table::RenderTable(out, header, rows,
                     table::TableStyle{table::asciiFrame, table::TextAlign::Left}, rules);

  std::string line;
  for (const std::string_view note : kNoteLines) {
    line.assign(note);
    line.push_back('\n');
    out.Write(line);
  }
}

}  // namespace quotes
