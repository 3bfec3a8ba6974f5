// Base types of objects that caches hold and the resource pool can evict.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace kz4 {

// Common base of engine objects that belong to one application context.
class kz4_obj {
 public:
  virtual ~kz4_obj() = default;
};

// Base of objects that caches hold.
class cacheable : public kz4_obj {};

namespace cache_detail {

class kz4_obj_no_purge {};

// What the resource pool sees of a cache entry: its last-use stamp and build cost for scoring, and
// the eviction hook that hands the map's reference to the purge when nobody else holds the entry.
class cache_entry_base : public kz4_obj_no_purge {
 public:
  cache_entry_base() = default;
  cache_entry_base(const cache_entry_base&) = delete;
  cache_entry_base& operator=(const cache_entry_base&) = delete;
  virtual ~cache_entry_base() = default;

  // Returns the map's former reference when the entry was in its map and used by nobody else.
  virtual std::shared_ptr<void> EvictIfNotInUse() = 0;
  // Recomputes the entry's size and updates the registered total by the difference.
  virtual void ReportSize() = 0;

  std::atomic<uint32_t> last_use{0};
  std::atomic<uint32_t> cost{0};
};

}  // namespace cache_detail
}  // namespace kz4
