#pragma once

// What a quote run prints on standard output, for the tests that run it end to end.
namespace fxtally::testing {

inline constexpr char kEmptyQuoteTable[] =
    "+------+------+------------+------------+------------+------------+----------+\n"
    "| 币种 | 缩写 | 现汇买入价 | 现钞买入价 | 现汇卖出价 | 现钞卖出价 | 发布时间 |\n"
    "+------+------+------------+------------+------------+------------+----------+\n";

inline constexpr char kQuoteNotes[] =
    "备注：\n"
    "1. 单位：人民币/100外币。\n"
    "2. 本牌价展示的汇率仅供参考，成交价以各地分行实际交易汇率为准。\n";

}  // namespace fxtally::testing
