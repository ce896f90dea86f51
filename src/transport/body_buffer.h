#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace transport {

/// A response body as it arrives, which never holds two copies of itself: a string growing
/// by doubling copies all it has into one twice as large, and holds both for a moment. With
/// a declared length the body is sized once; without one it is kept in blocks of 1 MiB,
/// joined at the end into one string of its exact size, each block freed as it is copied.
class BodyBuffer {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  /// Room for `size` bytes in one piece, asked for before the first byte.
  void Reserve(std::size_t size);

  void Append(std::string_view bytes);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  /// The whole body, leaving this buffer empty.
  std::string Take();

 private:
  std::string whole_;  // the reserved body, or the bytes before the first block
  std::vector<std::string> blocks_;
  std::size_t size_ = 0;
};

}  // namespace transport
