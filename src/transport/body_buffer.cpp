/*
 * Collects a body in one string while its capacity lasts, then in fixed-size blocks that Take
 * joins in order of arrival.
 */
#include "transport/body_buffer.h"

#include <algorithm>
#include <utility>

namespace transport {

void BodyBuffer::Reserve(std::size_t size) { whole_.reserve(size); }

void BodyBuffer::Append(std::string_view bytes) {
  size_ += bytes.size();
  // Once a block exists `whole_` takes no more, even with room left, since Take puts it ahead of
  // the blocks.
  if (blocks_.empty() && bytes.size() <= whole_.capacity() - whole_.size()) {
    whole_.append(bytes);
    return;
  }
  while (!bytes.empty()) {
    if (blocks_.empty() || blocks_.back().size() == kBlockSize) {
      blocks_.emplace_back().reserve(kBlockSize);
    }
    std::string& block = blocks_.back();
    const std::size_t taken = std::min(bytes.size(), kBlockSize - block.size());
    block.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
  }
}

std::string BodyBuffer::Take() {
  std::string body;
  if (blocks_.empty()) {
    body = std::move(whole_);
  } else {
    body.reserve(size_);
    body.append(whole_);
    std::string().swap(whole_);
    for (std::string& block : blocks_) {
      body.append(block);
      std::string().swap(block);
    }
    blocks_.clear();
  }
  // A moved-from string has unspecified content, so it is cleared before the buffer is used again.
  whole_.clear();
  size_ = 0;
  return body;
}

}  // namespace transport
