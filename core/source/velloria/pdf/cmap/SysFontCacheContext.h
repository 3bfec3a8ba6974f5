// The font caches the application context owns for every document: the built-in CMaps (built
// on first use) and a slot where the font layer keeps its system CID fonts. Both are cache maps in
// the tracked heap's resource pool, so entries nobody holds are evicted under memory pressure and
// built again on their next use.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "velloria/pdf/cmap/CMapCharCodeMap.h"
#include "velloria/runtime/CacheMap.h"

namespace velloria::pdf::cmap {

// Built-in CMaps by name, destination unit width and packed data, so a map built for one use is
// never handed out for a request that would have built it differently.
struct cmap_cache_traits {
  using key_type = std::tuple<std::string, int32_t, const uint8_t*>;
  using value_type = const CMapCharCodeMap;
  static int64_t size(const CMapCharCodeMap& map) { return static_cast<int64_t>(map.MemorySize()); }
};

class SysFontCacheContext {
 public:
  SysFontCacheContext() = default;
  SysFontCacheContext(const SysFontCacheContext&) = delete;
  SysFontCacheContext& operator=(const SysFontCacheContext&) = delete;

  // The context of the process's application context, installed there on first use.
  static SysFontCacheContext& Get();

  // The map of packed CMap data, built on a miss; it keeps its entry from eviction while held.
  // With the data's block index `blocks`, the map is loaded block by block (CMapCharCodeMap::FromPacked).
  std::shared_ptr<const CMapCharCodeMap> GetPackedCMap(std::string_view name, const uint8_t* data, size_t length,
                                                       int32_t unitWidth,
                                                       std::span<const PackedCMapBlock> blocks = {});
  size_t cmap_count() const { return cmaps_->size(); }

  // The font layer's system CID-font cache, made by that layer on first use under `mutex`.
  std::mutex mutex;
  std::shared_ptr<void> cidFonts;

 private:
  kz4::cache_detail::cache_map_owner<cmap_cache_traits> cmaps_;
};

}  // namespace velloria::pdf::cmap
