#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

/// The whole answer of the quote API.
struct GetLatestBody {
  std::int32_t Code = 0;
  std::string Message;
  std::vector<GetLatestData> Data;
};

}  // namespace feed
