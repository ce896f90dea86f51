#pragma once

#include <string>

namespace feed {

/// One currency's quote as the API sends it: ten texts, carried unparsed.
struct GetLatestData {
  std::string CurrencyType;
  std::string CurrencyCHName;
  std::string CurrencyENName;
  std::string Reference;
  std::string ForeignBuy;
  std::string ForeignSell;
  std::string CashBuy;
  std::string CashSell;
  std::string PublishDate;
  std::string PublishTime;

  bool operator==(const GetLatestData&) const = default;
};

}  // namespace feed
