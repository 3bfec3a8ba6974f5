// libFuzzer target: loads a TrueType program and hints a few glyphs at a few sizes, upright and
// through a rotated, stretched matrix, and rasterizes the hinted glyphs through the bitmap cache.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "velloria/fonts/TrueType.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto bytes = std::make_shared<const std::vector<uint8_t>>(data, data + size);
    velloria::fonts::parsers::TrueType font(bytes);
    (void)font.GlyphNameTable();
    for (int kind = 0; kind < 4; ++kind) {
      try {
        (void)font.CMapLookup(kind, kind & 1);
      } catch (const velloria::error&) {
      }
    }
    const float sizes[] = {9, 13, 40};
    uint32_t n = std::min<uint32_t>(font.GetGlyphCount(), 8);
    for (float s : sizes) {
      velloria::fonts::Matrix m{s / 1000, 0, 0, s / 1000, 0, 0};
      for (uint32_t g = 0; g < n; ++g) {
        velloria::fonts::GlyphPath path;
        velloria::fonts::Matrix answer;
        font.GetGlyphOutline(path, answer, g, m);
      }
    }
    // Hinted points at small square sizes (no resolution change), then a rotated, stretched size.
    for (int ppem : {8, 12}) {
      for (uint32_t g = 0; g < n; ++g) {
        velloria::fonts::parsers::TTGlyphPoints points;
        (void)font.LoadGlyphPoints(g, ppem, true, &points);
      }
    }
    // Hinted glyphs rasterized at 12 pixels per em, as text is drawn.
    {
      velloria::ThreadLocalStoreScope store;
      auto shared = std::shared_ptr<const velloria::fonts::parsers::TrueType>(&font, [](const auto*) {});
      auto cache = font.CreateBitmapCache(velloria::fonts::Matrix{12, 0, 0, -12, 0, 0}, false);
      for (uint32_t g = 0; g < n; ++g) {
        velloria::fonts::BitmapCacheKey key;
        key.glyph = g;
        key.phase = int32_t(g & 3);
        (void)cache->RenderGlyph(key, shared, cache->store());
      }
    }
    const velloria::fonts::Matrix skew{11, 3, -2, 15, 0, 0};
    for (uint32_t g = 0; g < n; ++g) {
      velloria::fonts::GlyphPath path;
      velloria::fonts::Matrix answer;
      font.ScaleGlyph(path, answer, g, skew);
    }
  } catch (const velloria::error&) {
  }
  return 0;
}
