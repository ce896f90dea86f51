#pragma once

#include <array>
#include <string_view>

#include "console/output_stream.h"
#include "feed/quote_list.h"
#include "table/display_rules.h"

namespace quotes {

/// The seven column labels of the quote table, in column order.
inline constexpr std::array<std::string_view, 7> headerLabels{
    "币种", "缩写", "现汇买入价", "现钞买入价", "现汇卖出价", "现钞卖出价", "发布时间"};

/// Writes the quote table to `out`, one row per record in list order (ASCII frame,
/// body left-aligned, measured under `rules`), then the three note lines. Write failures
/// are ignored. The records are read from the list twice, once to size the columns and once
/// to write the rows, and never held all at once.
void PrintTable(console::OutputStream& out, const feed::QuoteList& list,
                const table::DisplayRules& rules);

}  // namespace quotes
