// Glyphs rasterized per second from a large CFF (OpenType) font at 12, 24 and 48 pixels per em:
// our CFF program and bitmap cache against FreeType's unhinted load and gray rendering of the same
// glyphs. Every iteration renders each glyph once into a fresh cache.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <memory>
#include <vector>

#include "velloria/fonts/Font.h"
#include "velloria/io/DataStore.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace {

const char* kFont = "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf";

// Returns the whole file, or an empty vector when it cannot be opened; both benchmarks treat empty
// as "not installed" and skip instead of failing.
std::vector<uint8_t> ReadFont() {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(kFont, "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  return bytes;
}

void BM_OursCFF(benchmark::State& state) {
  const std::vector<uint8_t> bytes = ReadFont();
  if (bytes.empty()) return state.SkipWithError("font not installed");
  using namespace velloria::fonts;
  std::shared_ptr<Font> font;
  // Success is judged by the pointer alone: `font` starts null, and the check below skips the run
  // if it is still null.
  CreateFontProgram(font, kFontProgramCFF,
                    std::make_shared<velloria::data_io::MemoryBufferDataStore>(
                        std::span<const uint8_t>(bytes.data(), bytes.size())),
                    false);
  if (!font) return state.SkipWithError("font not read");
  velloria::ThreadLocalStoreScope thread_store;  // as on an engine thread: one transient heap, reused
  const float px = static_cast<float>(state.range(0));
  const uint32_t glyphs = font->GetGlyphCount();
  for (auto _ : state) {
    // The cache is built inside the timed loop, so no iteration can reuse bitmaps from the one
    // before. The negative fourth entry turns y-up glyph space into y-down pixels: at 24 pixels
    // per em, a point 0.5 em up lands at y = -12.
    auto cache = font->CreateBitmapCache(Matrix{px, 0, 0, -px, 0, 0}, false);
    for (uint32_t g = 0; g < glyphs; ++g)
      benchmark::DoNotOptimize(cache->RenderGlyph(BitmapCacheKey{g, 0, 0, {}}, font, cache->store()));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * glyphs);
}

void BM_FreeTypeCFF(benchmark::State& state) {
  const std::vector<uint8_t> bytes = ReadFont();
  if (bytes.empty()) return state.SkipWithError("font not installed");
  FT_Library lib;
  FT_Face face;
  FT_Init_FreeType(&lib);
  // A nonzero result is an error. FreeType reads from the caller's buffer for as long as the face
  // lives, so `bytes` must outlast `face`.
  if (FT_New_Memory_Face(lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face))
    return state.SkipWithError("FreeType cannot read the font");
  // A width of 0 means "same as the height", giving square pixels per em.
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(state.range(0)));
  const uint32_t glyphs = static_cast<uint32_t>(face->num_glyphs);
  for (auto _ : state) {
    for (uint32_t g = 0; g < glyphs; ++g) {
      FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
      // Rendering fills the face's single glyph slot, which the next load overwrites, so the
      // buffer is consumed straight away.
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * glyphs);
  // The face goes before the library that owns it.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

// Both benchmarks take the same three sizes, so their rows compare one to one.
BENCHMARK(BM_OursCFF)->Arg(12)->Arg(24)->Arg(48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreeTypeCFF)->Arg(12)->Arg(24)->Arg(48)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
