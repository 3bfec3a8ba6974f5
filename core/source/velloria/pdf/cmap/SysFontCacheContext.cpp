/*
 * Keeps one font cache context in the application context and serves shared CMap maps from it,
 * keyed by name, unit width and data address.
 */
#include "velloria/pdf/cmap/SysFontCacheContext.h"

#include "velloria/runtime/ApplicationContext.h"

namespace velloria::pdf::cmap {

SysFontCacheContext& SysFontCacheContext::Get() {
  ApplicationContext& app = SharedApplicationContext();
  // Check and creation share one lock, so two threads making the first call cannot install two
  // contexts; the returned reference outlives the lock because `font_caches` keeps ownership.
  std::lock_guard<std::mutex> lock(app.slots_mutex);
  if (!app.font_caches) app.font_caches = std::make_shared<SysFontCacheContext>();
  return *static_cast<SysFontCacheContext*>(app.font_caches.get());
}

std::shared_ptr<const CMapCharCodeMap> SysFontCacheContext::GetPackedCMap(std::string_view name, const uint8_t* data,
                                                                          size_t length, int32_t unitWidth,
                                                                          std::span<const PackedCMapBlock> blocks) {
  // Built outside the map's lock; when another thread inserted the same map meanwhile, its map wins.
  auto entry = cmaps_->GetOrCreateWith(std::make_tuple(std::string(name), unitWidth, data), [&](const auto&) {
    return std::unique_ptr<const CMapCharCodeMap>(CMapCharCodeMap::FromPacked(data, length, unitWidth, blocks));
  });
  entry->ReportSize();
  return kz4::cache_detail::shared_value(entry);
}

}  // namespace velloria::pdf::cmap
