/*
 * Answers a map request through the cache entry, running the caller's builder only on a miss.
 */
#include "velloria/pdf/text/ToUnicodeMapCache.h"

namespace velloria::pdf::text {

std::shared_ptr<const CharCodeMap> GetCachedToUnicodeMap(
    ToUnicodeMapCache& cache, const FontKey& key, const std::function<std::shared_ptr<const CharCodeMap>()>& build) {
  auto entry = cache.maps_->GetOrCreateWith(key, [&](const FontKey&) {
    return std::make_unique<ToUnicodeMapHolder>(ToUnicodeMapHolder{build()});
  });
  const ToUnicodeMapHolder* holder = entry->value();
  if (!holder || !holder->map) return nullptr;
  // The aliasing constructor yields a pointer to the map that owns the entry instead.
  return std::shared_ptr<const CharCodeMap>(std::move(entry), holder->map.get());
}

}  // namespace velloria::pdf::text
