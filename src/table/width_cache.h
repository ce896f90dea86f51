#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace table {

/// Least recently used map from (ambiguousWide, text) to a measured width. Safe to
/// use from several threads.
class WidthCache {
 public:
  static constexpr std::size_t kDefaultCapacity = 8192;
  /// Longer texts are measured afresh each time rather than kept: a key costs the text's
  /// size again, and a long text is seldom met twice. A full cache then holds at most 2 MiB
  /// of texts, whatever the table.
  static constexpr std::size_t kLongestKey = 256;

  /// A cache of at most `capacity` entries (at least one).
  explicit WidthCache(std::size_t capacity = kDefaultCapacity);
  WidthCache(const WidthCache&) = delete;
  WidthCache& operator=(const WidthCache&) = delete;

  /// The stored width, or nothing; a hit makes the entry the most recently used.
  std::optional<int> Find(bool ambiguousWide, std::string_view text);

  /// Stores `width` as the most recently used entry. A present key gets the new
  /// value; otherwise a full cache first evicts its least recently used entry.
  void Insert(bool ambiguousWide, std::string_view text, int width);

  void Clear();
  std::size_t Size() const;

 private:
  struct Entry {
    bool ambiguousWide;
    std::string text;
    std::size_t hash;
    int width;
  };
  // The hash travels with the key, so that the table never hashes a text twice.
  struct Key {
    bool ambiguousWide;
    std::string_view text;  // in the index, points into the entry's own text
    std::size_t hash;
    bool operator==(const Key& other) const {
      return ambiguousWide == other.ambiguousWide && text == other.text;
    }
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept { return key.hash; }
  };
  static Key MakeKey(bool ambiguousWide, std::string_view text);

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::list<Entry> entries_;  // front is the most recently used
  std::unordered_map<Key, std::list<Entry>::iterator, KeyHash> index_;
};

}  // namespace table
