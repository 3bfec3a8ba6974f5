/*
 * Places rectangles in texture atlases and reads the texels back through GL. A placement holds a
 * reference to the entry that owns its cell, staged data reaches the texture when the chain of
 * entries is flushed, and the cell is free again once the last reference is gone. Passing an
 * earlier entry as the hint lets a new rectangle share its cell if there is room, so the order of
 * placements decides the expected positions. The glyph and image caches are tested on top of these
 * rules.
 */
#include "velloria/gpu/TextureAtlas.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "GLTestSupport.h"
#include "QuadDrawer.h"
#include "velloria/gpu/GlyphTextureCache.h"
#include "velloria/gpu/ImageTextureCache.h"
#include "velloria/gpu/gpuTexture2D.h"

namespace {

using namespace gpu;

// The packer rounds a height up to a power of two, at least 2, and fills shelves of that class
// from left to right. Each case is a sequence run on one packer, and the coordinates of a failing
// step are ignored.
TEST(ShelfPacker, ShelvesByHeightClass) {
  struct Step {
    int32_t w, h;
    bool ok;
    int32_t x, y;
  };
  // In the third case, 4 + 14 exceeds the width of 16, so the 14-wide glyph opens a second 4-high
  // shelf at y = 6. The 1-wide glyph then goes to x = 14 on that newer shelf, although the older
  // one still has room. In the last case the refused sizes use up nothing, as the 16-high glyph
  // still lands at the origin.
  const std::vector<std::vector<Step>> cases = {
      // A 3 × 3 glyph takes a 4-high shelf, a 1 × 1 glyph a 2-high one below it.
      {{3, 3, true, 0, 0}, {1, 1, true, 0, 4}, {2, 3, true, 3, 0}},
      // Heights 5 and 8 share the 8-high class.
      {{4, 5, true, 0, 0}, {4, 8, true, 4, 0}},
      // A full class opens a shelf below everything, even when another class has room.
      {{2, 2, true, 0, 0}, {4, 4, true, 0, 2}, {14, 4, true, 0, 6}, {1, 4, true, 14, 6}, {15, 2, true, 0, 10},
       {2, 2, true, 0, 12}},
      // Too wide, too tall, or no height left.
      {{17, 1, false, 0, 0}, {1, 17, false, 0, 0}, {1, 16, true, 0, 0}, {1, 1, false, 0, 0}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    ShelfPacker packer(16, 16);
    for (const Step& s : cases[i]) {
      int32_t x = -1, y = -1;
      ASSERT_EQ(packer.Allocate(s.w, s.h, x, y), s.ok) << "case " << i << " " << s.w << "x" << s.h;
      if (s.ok) {
        EXPECT_EQ(x, s.x) << "case " << i << " " << s.w << "x" << s.h;
        EXPECT_EQ(y, s.y) << "case " << i << " " << s.w << "x" << s.h;
      }
    }
  }
}

class AtlasTest : public gpu_test::GLTest {
 protected:
  // GLES2 has no call that reads a texture back, so the region is drawn one to one into a w × h
  // target and the alpha of that is read. The first row returned is the atlas row at y.
  std::vector<uint8_t> readAlpha(gpuTexture2D* texture, int x, int y, int w, int h) {
    gpu_test::QuadDrawer drawer(gpu_test::QuadDrawer::kCoverage, w, h);
    const float tw = static_cast<float>(texture->GetWidth()), th = static_cast<float>(texture->GetHeight());
    drawer.Add(0, 0, static_cast<float>(w), static_cast<float>(h),
               {x / tw, y / th, (x + w) / tw, (y + h) / th}, texture);
    drawer.Draw(texture);
    auto rgba = drawer.Read();
    std::vector<uint8_t> alpha(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = rgba[i * 4 + 3];
    return alpha;
  }
};

TEST_F(AtlasTest, GlyphAtlasHoldsEightyOneCellsPerSlot) {
  GLint limit = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
  if (limit < 2304) GTEST_SKIP() << "GL limit " << limit;
  auto atlas = CreateGlyphAtlas();
  EXPECT_EQ(atlas->width(), 2304);
  EXPECT_EQ(atlas->cols(), 9);
  std::vector<TextureAtlasPlacement> kept;
  for (int i = 0; i < 81; ++i) {
    // The placement has to be kept in the vector: dropped at the end of the loop body, it would
    // free its cell and the next round would get the same one.
    auto placement = atlas->Place(nullptr, 256, 256, nullptr, 0, 1);
    ASSERT_TRUE(placement.valid) << i;
    EXPECT_EQ(placement.x, 256 * (i % 9));
    EXPECT_EQ(placement.y, 256 * (i / 9));
    kept.push_back(placement);
  }
  EXPECT_FALSE(atlas->Place(nullptr, 1, 1, nullptr, 0, 1).valid) << "the 82nd cell";
  EXPECT_TRUE(atlas->Place(nullptr, 1, 1, nullptr, 2, 1).valid) << "other slots have their own cells";
  // Freeing a cell (its last reference gone) lets the next placement take it.
  kept[40] = {};
  auto again = atlas->Place(nullptr, 8, 8, nullptr, 0, 1);
  ASSERT_TRUE(again.valid);
  // Cell 40 of a 9-wide grid is row 4, column 4, so the freed cell is taken again.
  EXPECT_EQ(again.x, 256 * 4);
  EXPECT_EQ(again.y, 256 * 4);
  // A slot that does not exist throws, unlike a full slot, which gives an invalid placement.
  EXPECT_THROW(atlas->GetTexture(5), std::out_of_range);
  EXPECT_THROW(atlas->Place(nullptr, 1, 1, nullptr, 5, 1), std::out_of_range);
}

TEST_F(AtlasTest, UploadClosesTheCellAndFlushChainReachesOlderEntries) {
  // Gives a grid of 2 × 2 cells, so the second cell starts at x = 32.
  TextureAtlas atlas(64, 64, 32, 32, GL_NEAREST, GL_NEAREST);
  std::vector<uint8_t> a(32 * 20, 200), b(10 * 20, 100);
  auto first = atlas.Place(nullptr, 32, 20, a.data(), 2, 1);
  ASSERT_TRUE(first.valid);
  // Too tall for what is left of the first cell: a new entry whose older link is the hint.
  auto second = atlas.Place(first.entry, 10, 20, b.data(), 2, 1);
  ASSERT_TRUE(second.valid);
  EXPECT_NE(second.entry, first.entry);
  EXPECT_EQ(second.x, 32);
  gpuTexture2D* texture = atlas.GetTexture(2);
  // Watched through a weak pointer so that the test does not keep the entry alive itself.
  std::weak_ptr<TextureAtlasEntry> firstCell = first.entry;
  first = {};
  ASSERT_FALSE(firstCell.expired()) << "the newer entry keeps the older one";
  TextureAtlasEntry::FlushChain(second.entry);
  // This area belongs to the first entry, although the flush was started from the second: its
  // bytes arrive by way of the older link.
  auto pixels = readAlpha(texture, 0, 0, 32, 20);
  for (uint8_t p : pixels) ASSERT_EQ(p, 200);
  EXPECT_FALSE(second.entry->IsOpen());
  // The uploaded cell takes nothing more, even with room left.
  auto third = atlas.Place(second.entry, 2, 2, b.data(), 2, 1);
  ASSERT_TRUE(third.valid);
  EXPECT_NE(third.entry, second.entry);
}

TEST_F(AtlasTest, ResizeAndResetKeepCellsConsistent) {
  GLint limit = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
  if (limit < 2304) GTEST_SKIP() << "GL limit " << limit;
  auto atlas = CreateGlyphAtlas();
  auto old = atlas->Place(nullptr, 4, 4, nullptr, 0, 1);
  atlas->Resize(300, 10);
  // The wanted 300 × 10 becomes a square cell: the longer side decides, and 300 rounds up to 512.
  EXPECT_EQ(atlas->cellWidth(), 512);
  EXPECT_EQ(atlas->cellHeight(), 512);
  EXPECT_EQ(atlas->cols(), 4);
  // The old placement is still held here, yet it does not count in the new grid.
  EXPECT_EQ(atlas->CellsInUse(0), 0);
  auto big = atlas->Place(nullptr, 300, 10, nullptr, 0, 1);
  ASSERT_TRUE(big.valid);
  old = {};  // a lease on the old grid leaves the new one alone
  EXPECT_EQ(atlas->CellsInUse(0), 1);
  // After ResetSlot, an entry dropped later does not free the cell a newer entry holds.
  atlas->ResetSlot(0);
  auto newer = atlas->Place(nullptr, 4, 4, nullptr, 0, 1);
  ASSERT_TRUE(newer.valid);
  // Both entries now name the same cell, which makes the next step meaningful: dropping the older
  // one must not release what the newer one holds.
  EXPECT_EQ(newer.entry->cellX(), big.entry->cellX());
  big = {};
  EXPECT_EQ(atlas->CellsInUse(0), 1);
  // A rectangle of full cell size cannot share. Had the cell been freed wrongly, this request
  // would get it and two live entries would overwrite each other.
  auto next = atlas->Place(nullptr, 512, 512, nullptr, 0, 1);
  ASSERT_TRUE(next.valid);
  // Cell coordinates are compared as one index, column + 4 × row, for the four columns of this
  // grid.
  EXPECT_NE(next.entry->cellX() + 4 * next.entry->cellY(), newer.entry->cellX() + 4 * newer.entry->cellY());
}

TEST_F(AtlasTest, StagedBytesAndBitsLandInPlace) {
  TextureAtlas atlas(64, 64, 64, 64, GL_NEAREST, GL_NEAREST);
  // Gray rows padded to 4 bytes.
  const uint8_t gray[] = {10, 20, 30, 0, 40, 50, 60, 0};
  auto g = atlas.Place(nullptr, 3, 2, gray, 2, 4);
  ASSERT_TRUE(g.valid);
  TextureAtlasEntry::FlushChain(g.entry);
  EXPECT_EQ(readAlpha(atlas.GetTexture(2), 0, 0, 3, 2), (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
  // One-bit rows of 12 bits, rows starting every 16 bits, placed after a 5-bit-wide rectangle.
  const uint8_t bits5[] = {0xF8, 0x00};
  const uint8_t bits12[] = {0xA5, 0xF0, 0x0F, 0x00};
  auto b0 = atlas.Place(nullptr, 5, 2, bits5, 1, 1);
  auto b1 = atlas.Place(b0.entry, 12, 2, bits12, 1, 1);
  ASSERT_TRUE(b0.valid && b1.valid);
  // The second rectangle starts in the middle of a byte, so its bits have to be shifted by 5 and
  // merged with those of the first.
  EXPECT_EQ(b1.x, 5);
  TextureAtlasEntry::FlushChain(b1.entry);
  // One texel holds eight one-bit pixels, so 64 pixels need 8 texels.
  EXPECT_EQ(atlas.GetTexture(1)->GetWidth(), 8);
  auto packed = readAlpha(atlas.GetTexture(1), 0, 0, 3, 2);
  // Row 0: 11111 101001011111 → bits 0-16 = 1111 1101 0010 1111 1...
  EXPECT_EQ(packed[0], 0xFD);
  EXPECT_EQ(packed[1], 0x2F);
  // The two rectangles cover 5 + 12 = 17 bits, so just the top bit of the third byte is defined by
  // them.
  EXPECT_EQ(packed[2] & 0x80, 0x80);
  // Row 1: 00000 000011110000 → 0000 0000 0111 1000 0...
  EXPECT_EQ(packed[3], 0x00);
  EXPECT_EQ(packed[4], 0x78);
}

TEST_F(AtlasTest, GlyphCacheStrikesAndResize) {
  GlyphTextureCache cache;
  GlyphStrikeKey key;
  key.font[0] = 7;
  key.matrix[0] = key.matrix[3] = 12.0f;
  GlyphStrike* strike = cache.GetStrike(key);
  GlyphStrikeKey moved = key;
  moved.matrix[4] = 100.0f;
  moved.matrix[5] = -3.0f;
  EXPECT_EQ(cache.GetStrike(moved), strike) << "translation is no part of the strike";
  GlyphStrikeKey scaled = key;
  scaled.matrix[0] = 13.0f;
  EXPECT_NE(cache.GetStrike(scaled), strike);
  EXPECT_EQ(cache.StrikeCount(), 2u);

  std::vector<uint8_t> coverage(16, 255);
  // The upper half of the second argument, 0xabcd, leaves no trace in the key.
  const uint32_t glyph = MakeGlyphKey(0x12345, 0xabcd0001);
  EXPECT_EQ(glyph, 0x00012345u);
  const GlyphRecord* first = strike->AddGlyph(glyph, {0, -4, 4, 0}, coverage.data());
  ASSERT_NE(first, nullptr);
  // Copied now, because adding the same glyph again replaces the record.
  const int16_t firstY = first->y;
  const GlyphRecord* second = strike->AddGlyph(glyph, {0, -2, 2, 0}, coverage.data());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(strike->FindGlyph(glyph)->bounds.top, -2) << "the second placement is kept";
  EXPECT_NE(strike->FindGlyph(glyph)->y, firstY);
  // Both placements fit in one cell, so the strike did not need a second entry.
  EXPECT_EQ(strike->entries().size(), 1u);
  EXPECT_EQ(strike->FindGlyph(99), nullptr);

  std::vector<uint8_t> huge(300 * 20, 1);
  EXPECT_EQ(strike->AddGlyph(1, {0, 0, 300, 20}, huge.data()), nullptr) << "wider than a cell";
  cache.ClearAndResize(300, 20);
  EXPECT_EQ(cache.StrikeCount(), 0u);
  // Clearing the cache drops its strikes, so the old pointer must not be used and the strike is
  // looked up again.
  strike = cache.GetStrike(key);
  ASSERT_NE(strike->AddGlyph(1, {0, 0, 300, 20}, huge.data()), nullptr);
  cache.Flush();
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(AtlasTest, ImageCacheRemovesOneFormatOnly) {
  ImageTextureCache cache;
  ImageTileKey rgbKey, alphaKey, unknown;
  rgbKey.words[7] = 1;
  alphaKey.words[7] = 2;
  // Read as unsigned, -1 is the largest value, so this key sorts last; a signed comparison would
  // put it first.
  unknown.words[1] = -1;  // words 1-2 compare as one unsigned value
  EXPECT_TRUE(alphaKey < unknown);
  // With true, the lookup just searches and a miss adds nothing; with false, as below, a missing
  // entry is created.
  EXPECT_EQ(cache.Lookup(unknown, true), nullptr);
  EXPECT_EQ(cache.size(), 0u);
  std::vector<uint8_t> pixels(8 * 8 * 3, 9);
  ImageTextureEntry* rgb = cache.Lookup(rgbKey, false);
  ImageTextureEntry* alpha = cache.Lookup(alphaKey, false);
  // Format 5 goes to slot 3 and format 1 to slot 0, as the checks on textures and cells below rely
  // on. The buffer is sized for three bytes per pixel, and the format 1 placement uses part of it.
  ASSERT_TRUE(ImageTextureEntry::Place(*rgb, {0, 0, 8, 8}, 5, pixels.data(), 1));
  ASSERT_TRUE(ImageTextureEntry::Place(*alpha, {0, 0, 8, 8}, 1, pixels.data(), 1));
  EXPECT_EQ(ImageTextureEntry::GetTexture(*rgb), cache.GetTexture(3));
  // Formats without a slot are refused and touch nothing.
  EXPECT_THROW(ImageTextureEntry::Place(*rgb, {0, 0, 8, 8}, 4, pixels.data(), 1), std::out_of_range);
  EXPECT_TRUE(rgb->placement().valid);
  EXPECT_THROW(cache.RemoveFormat(4), std::out_of_range);
  EXPECT_THROW(cache.RemoveFormat(9), std::out_of_range);
  EXPECT_EQ(cache.size(), 2u);
  cache.RemoveFormat(5);
  EXPECT_EQ(cache.Lookup(rgbKey, true), nullptr);
  // The same pointer comes back, so removing one format leaves the entries of another where they
  // were.
  ASSERT_EQ(cache.Lookup(alphaKey, true), alpha);
  EXPECT_TRUE(alpha->placement().valid);
  // Removing the entry also gave back its cell in slot 3, while the one in slot 0 stays in use.
  EXPECT_EQ(cache.GetAtlas()->CellsInUse(0), 1);
  EXPECT_EQ(cache.GetAtlas()->CellsInUse(3), 0);
  cache.Flush();
}

}  // namespace
