/*
 * Keeps entries in a list ordered by use, with a hash index from each key to its list node. A hit
 * or an update moves the node to the front, so eviction can take the back. List and index change
 * together under one mutex, while the hash is computed before locking.
 */
#include "table/width_cache.h"

#include <functional>

namespace table {

WidthCache::Key WidthCache::MakeKey(bool ambiguousWide, std::string_view text) {
  return Key{ambiguousWide, text,
             std::hash<std::string_view>{}(text) ^ static_cast<std::size_t>(ambiguousWide)};
}

WidthCache::WidthCache(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

std::optional<int> WidthCache::Find(bool ambiguousWide, std::string_view text) {
  const Key key = MakeKey(ambiguousWide, text);
  const std::lock_guard lock(mutex_);
  const auto found = index_.find(key);
  if (found == index_.end()) return std::nullopt;
  // Splicing relinks the node without copying it, so the index's iterators and text views stay
  // valid.
  entries_.splice(entries_.begin(), entries_, found->second);
  return found->second->width;
}

void WidthCache::Insert(bool ambiguousWide, std::string_view text, int width) {
  const Key key = MakeKey(ambiguousWide, text);
  const std::lock_guard lock(mutex_);
  if (const auto found = index_.find(key); found != index_.end()) {
    found->second->width = width;
    entries_.splice(entries_.begin(), entries_, found->second);
    return;
  }
  // Sized at the first entry, not at start-up: a run that prints no table never pays for it.
  if (entries_.empty()) index_.reserve(capacity_);
  if (entries_.size() >= capacity_) {
    const Entry& oldest = entries_.back();
    // The index key views the entry's text, so it goes before pop_back frees that text.
    index_.erase(Key{oldest.ambiguousWide, oldest.text, oldest.hash});
    entries_.pop_back();
  }
  entries_.push_front(Entry{ambiguousWide, std::string(text), key.hash, width});
  // Keyed on the stored copy, since the caller's text may not outlive the call.
  index_.emplace(Key{ambiguousWide, entries_.front().text, key.hash}, entries_.begin());
}

void WidthCache::Clear() {
  const std::lock_guard lock(mutex_);
  index_.clear();
  entries_.clear();
}

std::size_t WidthCache::Size() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace table
