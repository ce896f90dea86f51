#include "feed/quote_list.h"

#include <utility>

#include "feed/json_decode.h"

namespace feed {
namespace {

// Empties every field but keeps its storage for the next record.
void ClearRecord(GetLatestData& record) {
  for (std::string* field :
       {&record.CurrencyType, &record.CurrencyCHName, &record.CurrencyENName, &record.Reference,
        &record.ForeignBuy, &record.ForeignSell, &record.CashBuy, &record.CashSell,
        &record.PublishDate, &record.PublishTime}) {
    field->clear();
  }
}

}  // namespace

QuoteList::QuoteList(std::string answer, std::vector<Layer> layers, std::size_t size)
    : answer_(std::move(answer)), layers_(std::move(layers)), size_(size) {}

void QuoteList::ForEach(const std::function<void(const GetLatestData&)>& visit) const {
  // One cursor per layer, all moving forward together: each element is read once a visit.
  std::vector<std::size_t> cursors;
  cursors.reserve(layers_.size());
  for (const Layer& layer : layers_) cursors.push_back(layer.firstElement);
  GetLatestData record;
  std::size_t deepest = 0;  // the layers before it reach no further
  for (std::size_t index = 0; index < size_; ++index) {
    while (deepest < layers_.size() && layers_[deepest].reach <= index) ++deepest;
    ClearRecord(record);
    for (std::size_t layer = deepest; layer < layers_.size(); ++layer) {
      cursors[layer] = DecodeDataElement(answer_, cursors[layer], record);
    }
    visit(record);
  }
}

}  // namespace feed
