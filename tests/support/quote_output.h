#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a quote run prints on standard output, for the tests of the table and of whole runs.
namespace fxtally::testing {

/// The table of the two example quotes (US and Hong Kong dollars of 2025-11-05 10:30:00).
inline constexpr char kExampleQuoteTable[] =
    "+------+------+------------+------------+------------+------------+---------------------+\n"
    "| 币种 | 缩写 | 现汇买入价 | 现钞买入价 | 现汇卖出价 | 现钞卖出价 |      发布时间       |\n"
    "+------+------+------------+------------+------------+------------+---------------------+\n"
    "| 美元 | USD  | 711.64     | 706.83     | 714.62     | 714.62     | 2025-11-05 10:30:00 |\n"
    "| 港币 | HKD  | 91.42      | 91.06      | 91.78      | 91.78      | 2025-11-05 10:30:00 |\n"
    "+------+------+------------+------------+------------+------------+---------------------+\n";

inline constexpr char kEmptyQuoteTable[] =
    "+------+------+------------+------------+------------+------------+----------+\n"
    "| 币种 | 缩写 | 现汇买入价 | 现钞买入价 | 现汇卖出价 | 现钞卖出价 | 发布时间 |\n"
    "+------+------+------------+------------+------------+------------+----------+\n";

inline constexpr char kQuoteNotes[] =
    "备注：\n"
    "1. 单位：人民币/100外币。\n"
    "2. 本牌价展示的汇率仅供参考，成交价以各地分行实际交易汇率为准。\n";

/// `text` cut after each line feed: what a table written one line a write sends.
inline std::vector<std::string> LinesOf(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
    lines.emplace_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

}  // namespace fxtally::testing
