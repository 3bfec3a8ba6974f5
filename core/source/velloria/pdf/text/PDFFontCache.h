// The PDF font cache of a document: one font object per font dictionary, built on first request and
// shared by every thread, and the document's built-in Helvetica.
#pragma once

#include <memory>
#include <mutex>

#include "velloria/pdf/text/PDFFont.h"
#include "velloria/runtime/CacheMap.h"

namespace velloria::pdf::text {

struct pdf_font_cache_traits {
  using key_type = FontKey;
  using value_type = PDFFont;
  // Bytes charged to the resource pool: the entry plus the font's own size (not its program's
  // glyph caches).
  static int64_t size(const PDFFont& font) { return 4 + static_cast<int64_t>(font.MemorySize()); }
};

// Builds the font object of a font dictionary by /Subtype (a required name): Type1, MMType1,
// TrueType and core make a TrueTypeOrType1PDFFont; any other value is error 5.
std::unique_ptr<PDFFont> CreateFontForDictionary(const store::Dictionary& fontDict);

class PDFFontCache {
 public:
  PDFFontCache();
  ~PDFFontCache();
  PDFFontCache(const PDFFontCache&) = delete;
  PDFFontCache& operator=(const PDFFontCache&) = delete;

  // Number of fonts in the cache.
  size_t size() const { return map_->size(); }

 private:
  friend std::shared_ptr<PDFFont> GetCachedPDFFont(PDFFontCache&, const store::Dictionary&);
  friend std::shared_ptr<PDFFont> GetHelveticaFont(PDFFontCache&);

  std::shared_ptr<kz4::cache_detail::cache_map<pdf_font_cache_traits>> map_;
  std::mutex helvetica_mutex_;
  std::shared_ptr<PDFFont> helvetica_;
};

// The font of `fontDict`: the cached object when this dictionary (by identity) was built before,
// else a new one, built outside the cache's lock; when two threads build the same font at once the
// first insertion wins and both get it. A build error passes on and nothing is remembered, so the
// next request tries again. The result keeps the cache entry alive (it cannot be evicted meanwhile).
std::shared_ptr<PDFFont> GetCachedPDFFont(PDFFontCache& cache, const store::Dictionary& fontDict);

// The cache's built-in Helvetica, made on first request; the same object every time.
std::shared_ptr<PDFFont> GetHelveticaFont(PDFFontCache& cache);

}  // namespace velloria::pdf::text
