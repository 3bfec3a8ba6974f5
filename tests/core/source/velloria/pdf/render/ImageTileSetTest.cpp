// Tile sets: tile geometry at the 2044-pixel boundary, bit-exact copies with repeated edge pixels
// for 1-bit images, borders above and below, rows read once across tile rows, and subsections
// aligned to whole tiles.
#include "velloria/pdf/render/ImageTileSet.h"

#include <gtest/gtest.h>

#include <vector>

#include "velloria/runtime/Error.h"

namespace velloria::pdf::render {
namespace {

// Rows of a 1-bit image whose pixel (x, y) is set when (x + y) % 3 == 0; counts rows served.
class Pattern final : public ImagePipe {
 public:
  Pattern(int32_t w, int32_t h) : w_(w), h_(h), row_((size_t(w) + 7) / 8) {}
  const uint8_t* NextRow() override {
    std::fill(row_.begin(), row_.end(), 0);
    for (int32_t x = 0; x < w_; ++x)
      if ((x + y_) % 3 == 0) row_[size_t(x) >> 3] |= uint8_t(0x80 >> (x & 7));
    ++y_;
    ++served;
    return row_.data();
  }
  ImageRect GetRect() const override { return ImageRect{0, 0, w_, h_}; }
  uint32_t RowBytes() const override { return uint32_t(row_.size()); }
  uint32_t BitsPerPixel() const override { return 1; }
  void SetRect(const ImageRect&) override {}
  int32_t served = 0;

 private:
  int32_t w_, h_, y_ = 0;
  std::vector<uint8_t> row_;
};

int Bit(const ImageTile& t, int32_t x, int32_t y) {
  const uint8_t* row = t.pixels.data() + size_t(y - t.rect.y0) * t.row_bytes;
  const int32_t i = x - t.rect.x0;
  return (row[size_t(i) >> 3] >> (7 - (i & 7))) & 1;
}

TEST(ImageTileSetTest, TileGeometryAtTheTileBoundary) {
  struct Case {
    int32_t width;
    int32_t columns;
    IntRect last;  // the last column's tile in row 0 (height 10)
  } cases[] = {
      {2044, 1, {-2, -2, 2046, 12}},
      {2045, 2, {2042, -2, 2047, 12}},
  };
  for (const auto& c : cases) {
    Pattern p(c.width, 10);
    ImageTileSet set(p, c.width, 10);
    EXPECT_EQ(set.end_column() - set.first_column(), c.columns) << c.width;
    const ImageTile& t = set.GetTile(set.end_column() - 1, 0);
    EXPECT_EQ(t.rect.x0, c.last.x0);
    EXPECT_EQ(t.rect.x1, c.last.x1);
    EXPECT_EQ(t.rect.y0, c.last.y0);
    EXPECT_EQ(t.rect.y1, c.last.y1);
  }
}

TEST(ImageTileSetTest, OneBitTilesCopyBitsAndRepeatEdges) {
  const int32_t w = 2045, h = 3;
  Pattern p(w, h);
  ImageTileSet set(p, w, h);
  for (int32_t c = 0; c < 2; ++c) {
    const ImageTile& t = set.GetTile(c, 0);
    for (int32_t y = t.rect.y0; y < t.rect.y1; ++y)
      for (int32_t x = t.rect.x0; x < t.rect.x1; ++x) {
        const int32_t sx = std::clamp(x, 0, w - 1), sy = std::clamp(y, 0, h - 1);
        ASSERT_EQ(Bit(t, x, y), (sx + sy) % 3 == 0 ? 1 : 0) << c << ": " << x << "," << y;
      }
  }
  EXPECT_EQ(p.served, h);
}

// Every pairing of bit offsets, counts within a byte, across bytes and over whole aligned bytes:
// the bits land as a bit-by-bit copy puts them, the destination's other bits stay, and both
// cursors end past what was copied.
TEST(ImageTileSetTest, CopyBitsMatchesABitByBitCopy) {
  std::vector<uint8_t> source(12);
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(0x9D * (i + 1) ^ 0x5A);
  auto bitAt = [](const uint8_t* p, uint64_t i) { return (p[i >> 3] >> (7 - (i & 7))) & 1; };
  for (int32_t to = 0; to < 8; ++to)
    for (int32_t from = 0; from < 8; ++from)
      for (const uint64_t count : {uint64_t{0}, uint64_t{1}, uint64_t{3}, uint64_t{8}, uint64_t{13}, uint64_t{64}}) {
        SCOPED_TRACE(testing::Message() << to << " " << from << " " << count);
        std::vector<uint8_t> dst(12, 0xA5), want = dst;
        for (uint64_t i = 0; i < count; ++i) {
          const uint64_t t = uint64_t(to) + i;
          const uint8_t bit = uint8_t(bitAt(source.data(), uint64_t(from) + i));
          want[t >> 3] = uint8_t((want[t >> 3] & ~(0x80 >> (t & 7))) | (bit << (7 - (t & 7))));
        }
        BitCursor d{dst.data(), to};
        ConstBitCursor s{source.data(), from};
        CopyBits(d, s, count);
        EXPECT_EQ(dst, want);
        EXPECT_EQ(uint64_t(d.byte - dst.data()) * 8 + uint64_t(d.bit), uint64_t(to) + count);
        EXPECT_EQ(uint64_t(s.byte - source.data()) * 8 + uint64_t(s.bit), uint64_t(from) + count);
      }
}

TEST(ImageTileSetTest, RowsAreReadOnceAcrossTileRows) {
  const int32_t w = 8, h = 2050;
  Pattern p(w, h);
  ImageTileSet set(p, w, h);
  ASSERT_EQ(set.end_row(), 2);
  set.GetTile(0, 0);
  const ImageTile& t = set.GetTile(0, 1);  // rows 2042 .. 2052, four of them shared with row 0
  EXPECT_EQ(t.rect.y0, 2042);
  for (int32_t y = t.rect.y0; y < t.rect.y1; ++y)
    EXPECT_EQ(Bit(t, 3, y), (3 + std::min(y, h - 1)) % 3 == 0 ? 1 : 0) << y;
  EXPECT_EQ(p.served, h);
  EXPECT_THROW(set.GetTile(0, 0), velloria::error);  // rows only go forward
}

TEST(ImageTileSetTest, SubsectionsAlignToWholeTiles) {
  struct Case {
    IntRect sub;
    int32_t width, height, shift;
    IntRect want;
  } cases[] = {
      {{10, 10, 20, 20}, 5000, 5000, 0, {0, 0, 2046, 2046}},
      {{3000, 100, 3100, 200}, 5000, 5000, 0, {2042, 0, 4090, 2046}},
      {{4500, 4500, 5000, 5000}, 5000, 5000, 0, {4086, 4086, 5000, 5000}},
      {{6000, 0, 6100, 10}, 10000, 100, 1, {4084, 0, 8180, 100}},
  };
  for (const auto& c : cases) {
    const IntRect r = AlignSubsectionToTiles(c.sub, c.width, c.height, c.shift);
    EXPECT_EQ(r.x0, c.want.x0) << c.sub.x0;
    EXPECT_EQ(r.y0, c.want.y0) << c.sub.x0;
    EXPECT_EQ(r.x1, c.want.x1) << c.sub.x0;
    EXPECT_EQ(r.y1, c.want.y1) << c.sub.x0;
  }
}

}  // namespace
}  // namespace velloria::pdf::render
