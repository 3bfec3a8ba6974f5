// The ToUnicode map cache of a document: the Unicode map of each font dictionary, built on first
// request and kept in the tracked heap's resource pool, so that a map nobody holds is evicted under
// memory pressure and built again on its next use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "velloria/pdf/cmap/CharCodeMap.h"
#include "velloria/pdf/text/PDFFont.h"
#include "velloria/runtime/CacheMap.h"

namespace velloria::pdf::text {

// An entry's value: the map, or none when the font's data gives no map (remembered, so a malformed
// map is not parsed again on every request).
struct ToUnicodeMapHolder {
  std::shared_ptr<const CharCodeMap> map;
};

// Keyed like the font cache, by the identity of the font dictionary; an entry charges 4 bytes plus
// its map's size.
struct to_unicode_map_cache_traits {
  using key_type = FontKey;
  using value_type = ToUnicodeMapHolder;
  static int64_t size(const ToUnicodeMapHolder& h) {
    return 4 + (h.map ? static_cast<int64_t>(h.map->MemorySize()) : 0);
  }
};

class ToUnicodeMapCache {
 public:
  ToUnicodeMapCache() = default;
  ToUnicodeMapCache(const ToUnicodeMapCache&) = delete;
  ToUnicodeMapCache& operator=(const ToUnicodeMapCache&) = delete;

  // Number of maps in the cache.
  size_t size() const { return maps_->size(); }

 private:
  friend std::shared_ptr<const CharCodeMap> GetCachedToUnicodeMap(
      ToUnicodeMapCache&, const FontKey&, const std::function<std::shared_ptr<const CharCodeMap>()>&);

  kz4::cache_detail::cache_map_owner<to_unicode_map_cache_traits> maps_;
};

// The map of the font dictionary `key`: the cached one, else `build()`'s, built outside the cache's
// lock (when two threads build at once the first insertion wins). Null when the entry holds no map.
// The result keeps its entry from eviction while held. Errors of `build` pass on and leave nothing
// in the cache.
std::shared_ptr<const CharCodeMap> GetCachedToUnicodeMap(
    ToUnicodeMapCache& cache, const FontKey& key, const std::function<std::shared_ptr<const CharCodeMap>()>& build);

}  // namespace velloria::pdf::text
