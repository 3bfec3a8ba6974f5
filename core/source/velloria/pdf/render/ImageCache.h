// The document's image caches: parsed image descriptions (with their resolved colour spaces) by
// image key, and the decoded bytes of image-mask XObjects by stream identity. Both are bounded by
// entry count and bytes; the least recently used entries go first, and a painter that holds an
// entry keeps it alive after it has left the cache.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "velloria/pdf/render/ImageDescription.h"

namespace velloria::pdf::render {

class DocumentCaches;

// A get-or-create map bounded by count and bytes. Values are built outside the lock; when two
// threads build the same key, the first insertion wins and both use it.
template <class Key, class Value>
class BoundedCache {
 public:
  using SizeOf = size_t (*)(const Value&);
  BoundedCache(size_t max_entries, size_t max_bytes, SizeOf size_of)
      : max_entries_(max_entries), max_bytes_(max_bytes), size_of_(size_of) {}
  BoundedCache(const BoundedCache&) = delete;
  BoundedCache& operator=(const BoundedCache&) = delete;

  template <class Build>
  std::shared_ptr<const Value> GetOrCreate(const Key& key, Build&& build) {
    {
      std::lock_guard<std::mutex> g(mutex_);
      auto it = entries_.find(key);
      if (it != entries_.end()) {
        lru_.splice(lru_.begin(), lru_, it->second.position);
        return it->second.value;
      }
    }
    auto value = std::make_shared<const Value>(build());
    const size_t bytes = size_of_(*value);
    std::vector<std::shared_ptr<const Value>> dropped;  // released outside the lock
    std::lock_guard<std::mutex> g(mutex_);
    auto it = entries_.find(key);
    if (it != entries_.end()) {
      lru_.splice(lru_.begin(), lru_, it->second.position);
      return it->second.value;
    }
    // A value larger than the whole budget is handed out without being kept.
    if (bytes > max_bytes_ || max_entries_ == 0) return value;
    lru_.push_front(key);
    entries_.emplace(key, Entry{value, bytes, lru_.begin()});
    bytes_ += bytes;
    while (entries_.size() > max_entries_ || bytes_ > max_bytes_) {
      auto victim = entries_.find(lru_.back());
      bytes_ -= victim->second.bytes;
      dropped.push_back(std::move(victim->second.value));
      entries_.erase(victim);
      lru_.pop_back();
    }
    return value;
  }

  void Clear() {
    std::map<Key, Entry> spare;
    std::lock_guard<std::mutex> g(mutex_);
    spare.swap(entries_);
    lru_.clear();
    bytes_ = 0;
  }
  // Whether `key` is held (without touching its recency).
  bool Contains(const Key& key) const {
    std::lock_guard<std::mutex> g(mutex_);
    return entries_.count(key) != 0;
  }
  size_t size() const {
    std::lock_guard<std::mutex> g(mutex_);
    return entries_.size();
  }
  size_t bytes() const {
    std::lock_guard<std::mutex> g(mutex_);
    return bytes_;
  }

 private:
  struct Entry {
    std::shared_ptr<const Value> value;
    size_t bytes;
    typename std::list<Key>::iterator position;
  };
  mutable std::mutex mutex_;
  std::map<Key, Entry> entries_;
  std::list<Key> lru_;  // most recent first
  size_t bytes_ = 0;
  size_t max_entries_, max_bytes_;
  SizeOf size_of_;
};

using ImageKey = std::array<uint8_t, 24>;
using StreamIdentity = std::pair<int64_t, int32_t>;

size_t DescriptionBytes(const ImageDescription& d);
inline size_t DataBytes(const std::vector<uint8_t>& v) { return v.size() + 24; }

struct ImageCacheSet {
  static constexpr size_t kMaxDescriptions = 512;
  static constexpr size_t kMaxDescriptionBytes = size_t{4} << 20;
  static constexpr size_t kMaxDataEntries = 256;
  static constexpr size_t kMaxDataBytes = size_t{32} << 20;

  BoundedCache<ImageKey, ImageDescription> descriptions{kMaxDescriptions, kMaxDescriptionBytes, DescriptionBytes};
  BoundedCache<StreamIdentity, std::vector<uint8_t>> data{kMaxDataEntries, kMaxDataBytes, DataBytes};
};

// The document's cache set, made on first use.
ImageCacheSet& GetImageCaches(DocumentCaches& caches);

StreamIdentity GetStreamIdentity(const store::Dictionary& stream);

}  // namespace velloria::pdf::render
