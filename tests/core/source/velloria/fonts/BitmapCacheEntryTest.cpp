// The map of bitmap caches of a font program: one cache per glyph rendering matrix, shared by every
// holder, charged to the resource pool and evicted only when nobody holds it.
#include <gtest/gtest.h>

#include <unistd.h>

#include "FreeTypeOracle.h"
#include "velloria/fonts/Font.h"
#include "velloria/runtime/MemoryContext.h"

namespace velloria::fonts {
namespace {

// Checks, on a real CFF font, when a font hands out the same bitmap cache, what a rendered glyph
// adds to the pool total and which caches a purge removes. Each test loads its own font here and
// skips when the result is null, so the cache counts start from zero. The memory context is shared
// between tests, so its total is compared only as a difference.
std::shared_ptr<Font> LoadNimbus() {
  const char* file = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
  if (access(file, R_OK) != 0) return nullptr;
  const std::vector<uint8_t> bytes = testing::ReadFile(file);
  std::shared_ptr<Font> font;
  CreateFontProgram(font, kFontProgramCFF, testing::StoreOf(bytes), false);
  return font;
}

TEST(BitmapCacheEntryTest, OneCachePerMatrix) {
  auto font = LoadNimbus();
  if (!font) GTEST_SKIP() << "NimbusSans not installed";
  const Matrix base{12, 0, 0, -12, 0, 0};
  auto cache = font->GetBitmapCache(base);
  EXPECT_EQ(cache, font->GetBitmapCache(base));
  for (int field = 0; field < 6; ++field) {
    Matrix m = base;
    // Pointers into the copy m let the loop change one field at a time, translation included.
    float* v[6] = {&m.a, &m.b, &m.c, &m.d, &m.e, &m.f};
    *v[field] += 0.25f;
    EXPECT_NE(font->GetBitmapCache(m), cache) << "field " << field;
  }
  // The base matrix plus six variants gives 7; the variants' caches stay in the map although their
  // returned pointers are already gone.
  EXPECT_EQ(font->bitmap_cache_count(), 7u);
}

TEST(BitmapCacheEntryTest, RenderedGlyphsGrowTheReportedSize) {
  auto font = LoadNimbus();
  if (!font) GTEST_SKIP() << "NimbusSans not installed";
  auto* pool = kz4::memory_detail::get_memory_context();
  ASSERT_NE(pool, nullptr);
  auto cache = font->GetBitmapCache(Matrix{40, 0, 0, -40, 0, 0});
  // Read after the cache exists, so the difference covers only the glyph.
  const int64_t before = pool->registered_total().load();
  const Bitmap* b = cache->GetOrRenderGlyph(BitmapCacheKey{36, 0, 0, {}}, font);
  ASSERT_NE(b, nullptr);
  // An empty bitmap would let the size check pass as 0 == 0.
  ASSERT_GT(b->width() * b->height(), 0);
  EXPECT_EQ(pool->registered_total().load() - before, int64_t{b->width()} * b->height());
  EXPECT_EQ(cache->FindGlyph(BitmapCacheKey{36, 0, 0, {}}), b);
  EXPECT_EQ(cache->glyph_count(), 1u);
}

TEST(BitmapCacheEntryTest, AHeldCacheSurvivesAPurgeAReleasedOneDoesNot) {
  auto font = LoadNimbus();
  if (!font) GTEST_SKIP() << "NimbusSans not installed";
  auto held = font->GetBitmapCache(Matrix{10, 0, 0, -10, 0, 0});
  font->GetBitmapCache(Matrix{11, 0, 0, -11, 0, 0});  // released at once
  held->GetOrRenderGlyph(BitmapCacheKey{36, 0, 0, {}}, font);
  EXPECT_EQ(font->bitmap_cache_count(), 2u);
  kz4::memory_detail::get_memory_context()->purge(0);
  EXPECT_EQ(font->bitmap_cache_count(), 1u);
  EXPECT_EQ(font->GetBitmapCache(Matrix{10, 0, 0, -10, 0, 0}), held);
  EXPECT_NE(held->FindGlyph(BitmapCacheKey{36, 0, 0, {}}), nullptr);
  // Drops the test's last reference; while it was held, the first purge left this cache in place.
  held.reset();
  kz4::memory_detail::get_memory_context()->purge(0);
  EXPECT_EQ(font->bitmap_cache_count(), 0u);
}

}  // namespace
}  // namespace velloria::fonts
