/*
 * Cuts a synthetic image into columns for a one-byte and a three-byte format, and takes each tile
 * through lookup, placement, drawing and read-back before comparing it with its source bytes. One
 * cache and one drawer serve all tiles of a format, so later tiles meet whatever the earlier ones
 * left in the cache. Within a tile the quad is added first, then the cache is flushed, and only
 * then is the quad drawn and read.
 */
#include "velloria/gpu/ImageTextureCache.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <vector>

#include "GLTestSupport.h"
#include "QuadDrawer.h"
#include "velloria/gpu/GLChecks.h"
#include "velloria/gpu/gpuTexture2D.h"

namespace {

using namespace gpu;

class ImageTilesTest : public gpu_test::GLTest {};

// A 5000 × 100 image cut into tiles of at most 1024 × 100, each placed through the image texture
// cache and drawn at identity scale: the read-back equals the source pixels.
TEST_F(ImageTilesTest, TilesOfAWideImageDrawAsTheirSourcePixels) {
  constexpr int kWidth = 5000, kHeight = 100, kTile = 1024;
  struct Case {
    int formatCode;
    int bpp;
  };
  for (const Case c : {Case{3, 1}, Case{5, 3}}) {
    SCOPED_TRACE(c.formatCode);
    std::vector<uint8_t> image(static_cast<size_t>(kWidth) * kHeight * c.bpp);
    // i * 7 alone repeats every 256 bytes, and a tile step of 1024 pixels is a multiple of that,
    // so every full tile would hold the same bytes. The i / 977 term shifts the pattern, so a tile
    // drawn from another tile's texels is noticed.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>((i * 7 + i / 977) & 0xff);
    ImageTextureCache cache;
    gpu_test::QuadDrawer drawer(c.formatCode == 3 ? gpu_test::QuadDrawer::kCoverage : gpu_test::QuadDrawer::kColor,
                                kTile, kHeight);
    for (int column = 0; column * kTile < kWidth; ++column) {
      // The last column is narrower: 5000 - 4 * 1024 leaves 904 pixels.
      const int x0 = column * kTile, w = std::min(kTile, kWidth - x0);
      std::vector<uint8_t> tile(static_cast<size_t>(w) * kHeight * c.bpp);
      for (int row = 0; row < kHeight; ++row) {
        std::copy_n(&image[(static_cast<size_t>(row) * kWidth + x0) * c.bpp], static_cast<size_t>(w) * c.bpp,
                    &tile[static_cast<size_t>(row) * w * c.bpp]);
      }
      ImageTileKey key;
      key.words[0] = 42;
      // Only this word differs between tiles, so it alone keeps their entries apart.
      key.words[7] = column;
      ImageTextureEntry* entry = cache.Lookup(key, false);
      ASSERT_NE(entry, nullptr);
      bool placed = ImageTextureEntry::Place(*entry, {0, 0, static_cast<int16_t>(w), kHeight}, c.formatCode,
                                             tile.data(), 1);
      if (!placed) {  // the one cell of the slot is full: drop the format's tiles and retry
        cache.RemoveFormat(c.formatCode);
        entry = cache.Lookup(key, false);
        placed = ImageTextureEntry::Place(*entry, {0, 0, static_cast<int16_t>(w), kHeight}, c.formatCode,
                                          tile.data(), 1);
      }
      ASSERT_TRUE(placed) << column;
      const auto uv = TextureAtlasPlacement::GetTexCoords(entry->placement(), 0, 0, static_cast<float>(w), kHeight);
      gpuTexture2D* texture = ImageTextureEntry::GetTexture(*entry);
      ASSERT_EQ(texture, cache.GetTexture(AtlasSlotForFormat(c.formatCode)));
      gpu::ClearColorBuffer(0, 0, 0, 0);
      drawer.Add(0, 0, static_cast<float>(w), kHeight, {uv.u0, uv.v0, uv.u1, uv.v1}, texture);
      cache.Flush();
      drawer.Draw(texture);
      const auto pixels = drawer.Read();
      int bad = 0;
      for (int row = 0; row < kHeight && bad < 5; ++row) {
        for (int col = 0; col < w && bad < 5; ++col) {
          // The read-back has rows of kTile pixels while the tile's rows are w pixels, so the two
          // strides differ for the 904-pixel tile.
          const uint8_t* got = &pixels[(static_cast<size_t>(row) * kTile + col) * 4];
          const uint8_t* want = &tile[(static_cast<size_t>(row) * w + col) * c.bpp];
          const bool same = c.bpp == 1 ? got[3] == want[0]
                                       : got[0] == want[0] && got[1] == want[1] && got[2] == want[2] && got[3] == 255;
          if (!same) {
            ADD_FAILURE() << "tile " << column << " pixel " << col << "," << row;
            ++bad;
          }
        }
      }
    }
  }
}

}  // namespace
