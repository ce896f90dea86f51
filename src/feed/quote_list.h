#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "feed/quote_records.h"

namespace feed {

/// The ordered quote list of one answer. It keeps the answer's text rather than decoded
/// records, and each visit decodes them afresh, one at a time: a list of millions of
/// records then costs no more memory than the answer it came in.
class QuoteList {
 public:
  /// One `data` array of the answer that sets a field somewhere: where its first element
  /// starts, and how many records of the list it reaches. A later array decodes over the
  /// records of an earlier one element by element, and one shorter than an earlier one
  /// cuts that one's reach.
  struct Layer {
    std::size_t firstElement;
    std::size_t reach;
  };

  /// The empty list.
  QuoteList() = default;

  /// `size` records read from `answer`, an answer that DecodeGetLatestBody has accepted.
  /// `layers` are in document order, none reaching further than the next or than `size`.
  QuoteList(std::string answer, std::vector<Layer> layers, std::size_t size);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  /// Calls `visit` with each record in list order; the record lives until `visit` returns.
  void ForEach(const std::function<void(const GetLatestData&)>& visit) const;

  /// The whole answer as it was received.
  const std::string& Answer() const { return answer_; }

 private:
  std::string answer_;
  std::vector<Layer> layers_;
  std::size_t size_ = 0;
};

}  // namespace feed
