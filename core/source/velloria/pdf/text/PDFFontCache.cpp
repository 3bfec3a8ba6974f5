/*
 * Picks the font class from /Subtype and shares the built objects through a map keyed by
 * dictionary identity, with one Helvetica held beside the map. A request turns its dictionary into
 * a FontKey, and CreateFontForDictionary is handed to the map as the way to make a missing entry.
 */
#include "velloria/pdf/text/PDFFontCache.h"

#include "velloria/pdf/text/HelveticaPDFFont.h"
#include "velloria/pdf/text/TrueTypeOrType1PDFFont.h"
#include "velloria/pdf/text/Type0PDFFont.h"
#include "velloria/pdf/text/Type3PDFFont.h"
#include "velloria/runtime/Error.h"

namespace velloria::pdf::text {

std::unique_ptr<PDFFont> CreateFontForDictionary(const store::Dictionary& fontDict) {
  const std::string_view subtype = fontDict.GetRequiredName("Subtype").bytes();
  if (subtype == "Type1" || subtype == "MMType1" || subtype == "TrueType" || subtype == "core") {
    return std::make_unique<TrueTypeOrType1PDFFont>(fontDict);
  }
  if (subtype == "Type0") return std::make_unique<Type0PDFFont>(fontDict);
  if (subtype == "Type3") return std::make_unique<Type3PDFFont>(fontDict);
  ThrowRuntimeError(kVellorRuntimeUnsupportedErr, "unsupported font subtype");
}

PDFFontCache::PDFFontCache() : map_(kz4::cache_detail::cache_map<pdf_font_cache_traits>::Create()) {}

PDFFontCache::~PDFFontCache() { map_->Clear(); }

std::shared_ptr<PDFFont> GetCachedPDFFont(PDFFontCache& cache, const store::Dictionary& fontDict) {
  const FontKey key = GetFontKeyOfDictionary(fontDict);
  auto entry = cache.map_->GetOrCreateWith(key, [&](const FontKey&) { return CreateFontForDictionary(fontDict); });
  PDFFont* font = entry->value();
  // The aliasing constructor points at the font but owns the cache entry, which is how holding the
  // font holds the entry. The raw pointer is taken first because `entry` is moved from here.
  return std::shared_ptr<PDFFont>(std::move(entry), font);
}

std::shared_ptr<PDFFont> GetHelveticaFont(PDFFontCache& cache) {
  {
    std::lock_guard<std::mutex> lock(cache.helvetica_mutex_);
    if (cache.helvetica_) return cache.helvetica_;
  }
  std::shared_ptr<PDFFont> made = std::make_shared<HelveticaPDFFont>();
  std::lock_guard<std::mutex> lock(cache.helvetica_mutex_);
  // The font was made with the mutex free, so another thread may have stored one meanwhile; then
  // `made` is dropped and the stored object is returned.
  if (!cache.helvetica_) cache.helvetica_ = std::move(made);
  return cache.helvetica_;
}

}  // namespace velloria::pdf::text
