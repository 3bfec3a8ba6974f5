// libFuzzer target for one font-program kind: parse, then outline and rasterize a few glyphs.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "velloria/fonts/Font.h"
#include "velloria/runtime/Error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velloria;
  auto store = std::make_shared<data_io::MemoryBufferDataStore>(std::span<const uint8_t>(data, size));
  try {
    std::shared_ptr<fonts::Font> font;
    fonts::CreateFontProgram(font, MIRA_FUZZ_FONT_KIND, store, false);
    if (!font) return 0;
    font->GetGlyphNames();
    font->GetBuiltinEncoding();
    // At most eight glyphs are tried, so a large glyph count in the input cannot stretch a run.
    const uint32_t n = font->GetGlyphCount() < 8 ? font->GetGlyphCount() : 8;
    // This matrix scales by 12 and flips y, while the outlines below are fetched with the identity
    // matrix.
    auto cache = font->GetBitmapCache(fonts::Matrix{12, 0, 0, -12, 0, 0});
    for (uint32_t g = 0; g < n; ++g) {
      // The inner try confines a failure to its glyph: if glyph 2 throws, glyphs 3 to 7 still run.
      try {
        fonts::GlyphPath path;
        fonts::Matrix answer;
        font->GetGlyphOutline(path, answer, g, fonts::Matrix{1, 0, 0, 1, 0, 0});
        cache->GetGlyph(fonts::BitmapCacheKey{g, 1, 0, {}}, font);
      } catch (const error&) {
      }
    }
  } catch (const error&) {
  }
  return 0;
}
