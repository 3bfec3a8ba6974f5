// Tile keys, the reader's surfaces and bitmaps, the tile's own copies and night-mode conversion, and
// the utilities the tile and thumbnail managers share.
#include "talvoreader/QorTile.h"

#include <cstring>
#include <vector>

#include "ReaderDocumentSupport.h"
#include "talvoreader/QorTileCache.h"
#include "talvoreader/QorTileUtils.h"
#include "talvoreader/iOS/MiraTile.h"
#include "talvoreader/iOS/QorTileCacheIOS.h"

namespace talvoreader::testing {
namespace {

// The defaults describe page 0 of a single-page view at zoom 1.0 with memory class 1, so a test
// names only the fields it varies.
QorTileKey Key(int x, int y, int w, int h, double zoom = 1.0, int page = 0, int type = kTileTypePage, int memory = 1,
               int mode = kViewModeSinglePage) {
  QorTileKey k;
  k.mPos = zq::IntegralPoint(x, y);
  k.mTileSize = zq::IntegralSize(w, h);
  k.mZoomLevel = zoom;
  k.mPageNum = page;
  k.mTileType = type;
  k.mMemoryInfo = memory;
  k.mViewMode = mode;
  return k;
}

// Night mode and the mapping override outlive a single test, so the fixture sets both before each
// test and puts both back afterwards. A test that turns night mode on needs no cleanup of its own.
class QorTileTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    sharedApp().nightMode = false;
    // Tiles here keep their heap buffers: mapping waits for a display image no test makes.
    MiraTile::setUseMemoryMappedBuffersForTesting(true);
  }
  void TearDown() override {
    sharedApp().nightMode = false;
    // An empty optional withdraws the override, which is not the same as forcing it to false.
    MiraTile::setUseMemoryMappedBuffersForTesting(std::nullopt);
    ReaderClockTest::TearDown();
  }
  static QorTileIOS Tile(const QorTileKey& key) {
    return QorTileIOS(mira::platform::Ref<MiraTileProtocol>(MiraTile::initWithKey(key, 4)));
  }
  // Copies out stride times height bytes, row after row. The tile must have a buffer, since an
  // empty handle's checkOut gives null. Callers index rows at width * 4, so they also rely on rows
  // without padding.
  static std::vector<uint8_t> Pixels(QorTileIOS& tile) {
    size_t stride = 0;
    uint8_t* p = tile.checkOut(0, 0, tile.getTileSize().width, tile.getTileSize().height, &stride);
    std::vector<uint8_t> out(p, p + stride * static_cast<size_t>(tile.getTileSize().height));
    // The bytes are copied before this call, because the pointer is meant for use only between
    // check-out and check-in.
    tile.checkIn(p);
    return out;
  }
};

TEST_F(QorTileTest, KeyEqualityAndOverlap) {
  const QorTileKey base = Key(0, 0, 100, 50, 1.00001);
  // Equality takes in position, size, zoom, page, type, view mode and memory class. Overlap
  // ignores the memory class and asks only that the rectangles share a pixel. Zooms are cut, not
  // rounded, to four decimals: 1.00001 and 1.00009 both count as 1.0000, while 1.0001 differs.
  // Right and bottom edges are exclusive: the base covers x 0 to 99 and y 0 to 49, so a tile at x
  // 100 only touches it, and one at (99, 49) shares one pixel.
  struct Case {
    const char* what;
    QorTileKey other;
    bool equal, overlaps;
  } cases[] = {
      {"zooms differing in the fifth decimal", Key(0, 0, 100, 50, 1.00009), true, true},
      {"1.0001 is not 1.00009", Key(0, 0, 100, 50, 1.0001), false, false},
      {"memory class only", Key(0, 0, 100, 50, 1.00001, 0, kTileTypePage, 0), false, true},
      {"touching on the right edge", Key(100, 0, 100, 50, 1.00001), false, false},
      {"one pixel inside", Key(99, 49, 10, 10, 1.00001), false, true},
      {"same corner, other size", Key(0, 0, 100, 51, 1.00001), false, true},
      {"other page", Key(0, 0, 100, 50, 1.00001, 1), false, false},
      {"thumbnail", Key(0, 0, 100, 50, 1.00001, 0, kTileTypeThumbnail), false, false},
      {"other view mode", Key(0, 0, 100, 50, 1.00001, 0, kTileTypePage, 1, kViewModeTwoUp), false, false},
      {"touching below", Key(0, 50, 100, 50, 1.00001), false, false},
  };
  // Both relations must be symmetric, so each row is checked from either side.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(base == c.other, c.equal);
    EXPECT_EQ(c.other == base, c.equal);
    EXPECT_EQ(base.overlaps(c.other), c.overlaps);
    EXPECT_EQ(c.other.overlaps(base), c.overlaps);
  }
  // Far corners near the 32-bit edge do not wrap into equality.
  EXPECT_FALSE(Key(INT32_MAX, 0, 1, 1) == Key(INT32_MAX, 0, 2, 1));
  // The raw bytes tell zooms apart bit for bit.
  EXPECT_NE(Key(0, 0, 1, 1, 1.00001).rawBytes(), Key(0, 0, 1, 1, 1.00009).rawBytes());
  // Two keys built separately from the same values must give identical bytes, so nothing but the
  // field values may show up in them.
  EXPECT_EQ(Key(0, 0, 1, 1, 2.5).rawBytes(), Key(0, 0, 1, 1, 2.5).rawBytes());
}

TEST_F(QorTileTest, BytesPerPixelFollowTheLayoutCode) {
  const std::pair<int, int> cases[] = {{0, 1}, {1, 3}, {2, 3}, {16, 2}, {17, 4}, {18, 4}, {32, 2},
                                       {33, 4}, {34, 4}, {257, 4}, {258, 4}, {513, 4}, {514, 4}};
  for (auto [layout, bytes] : cases) EXPECT_EQ(bytesPerPixelForLayout(layout), bytes) << layout;
  // The argument does not change this answer: code 0 also gets 4 below, although
  // bytesPerPixelForLayout(0) is 1.
  EXPECT_EQ(getBytesPerPixel(514), 4);
  EXPECT_EQ(getBytesPerPixel(0), 4);  // one value for the process
}

TEST_F(QorTileTest, BitmapFillsOpaquePixelsOfItsLayout) {
  // The same colour, 0xFF0000, lands differently by layout: its high byte goes to byte 2 for 514
  // and 34, to byte 0 for 33 and 513, and to byte 1 for 17 and 257, where the filler comes first.
  // The filler byte is written as 255 in each of them.
  struct Case {
    int layout;
    uint8_t pixel[4];
  } cases[] = {{514, {0, 0, 255, 255}}, {34, {0, 0, 255, 255}}, {33, {255, 0, 0, 255}},
               {513, {255, 0, 0, 255}}, {17, {255, 255, 0, 0}}, {257, {255, 255, 0, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    QorBitmap bitmap(4, 3, c.layout, Key(0, 0, 4, 3));
    // The background value 7 is neither 0 nor 255, so a stray write to any byte shows.
    std::memset(bitmap.data(), 7, bitmap.rowBytes() * 3);
    // The last two arguments are the right and bottom edges, not a size. Columns 1 and 2 of rows 1
    // and 2 are painted; a width of 3 would have reached column 3 as well.
    bitmap.fill(1, 1, 3, 3, 0xFF0000);
    size_t stride = 0;
    uint8_t* p = bitmap.checkOut(0, 0, 4, 3, &stride);
    // Four pixels of 4 bytes make 16. The loop below steps by this stride, so a wrong one ends the
    // test here.
    ASSERT_EQ(stride, 16u);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x) {
        const bool inside = x >= 1 && x < 3 && y >= 1;
        const uint8_t* px = p + y * stride + x * 4;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(px[i], inside ? c.pixel[i] : 7) << x << "," << y;
      }
  }
  // Empty, negative and outside rectangles write nothing; a check-out outside is refused.
  QorBitmap bitmap(2, 2, 514, Key(0, 0, 2, 2));
  std::memset(bitmap.data(), 7, 16);
  // Here left equals right, which is empty. The next call has its right edge left of its left
  // edge, and the last one ends at 0, just before the first pixel.
  bitmap.fill(1, 0, 1, 2, 0xFFFFFF);
  bitmap.fill(2, 0, 0, 2, 0xFFFFFF);
  bitmap.fill(-5, -5, 0, 0, 0xFFFFFF);
  EXPECT_EQ(std::vector<uint8_t>(bitmap.data(), bitmap.data() + 16), std::vector<uint8_t>(16, 7));
  EXPECT_EQ(bitmap.checkOut(2, 0, 2, 2, nullptr), nullptr);
  size_t stride = 0;
  // Row 1 starts at byte 8 and its second pixel lies 4 bytes further, hence 12.
  EXPECT_EQ(bitmap.checkOut(1, 1, 2, 2, &stride), bitmap.data() + 12);
}

TEST_F(QorTileTest, NightModeConversionKeepsTheFillerByteAndTwiceGivesGray) {
  QorBitmap bgrx(1, 1, 514, Key(0, 0, 1, 1));
  QorBitmap xrgb(1, 1, 257, Key(0, 0, 1, 1));
  const uint8_t first[4] = {30, 60, 90, 200};  // average 60 of the colour bytes of a 514 pixel
  std::memcpy(bgrx.data(), first, 4);
  bgrx.flipColorsInGrayScale(bgrx.data(), 1);
  EXPECT_EQ(std::vector<uint8_t>(bgrx.data(), bgrx.data() + 4), (std::vector<uint8_t>{195, 195, 195, 200}));
  // The first pass gives 255 - 60 = 195 and the second 255 - 195 = 60. The original 30, 60, 90 is
  // lost, so converting twice does not restore a coloured pixel.
  bgrx.flipColorsInGrayScale(bgrx.data(), 1);
  EXPECT_EQ(std::vector<uint8_t>(bgrx.data(), bgrx.data() + 4), (std::vector<uint8_t>{60, 60, 60, 200}));
  // In layout 257 the filler is byte 0. Only 30, 60 and 90 are averaged, so the result is again
  // 195 and the 200 stays.
  const uint8_t second[4] = {200, 30, 60, 90};
  std::memcpy(xrgb.data(), second, 4);
  xrgb.flipColorsInGrayScale(xrgb.data(), 1);
  EXPECT_EQ(std::vector<uint8_t>(xrgb.data(), xrgb.data() + 4), (std::vector<uint8_t>{200, 195, 195, 195}));
}

// Row copies from a wider buffer, block copies from one as wide as the tile, and sources too small
// or too narrow for the rows read, which copy nothing.
TEST_F(QorTileTest, CopyPixelsReadsOnlyWhatTheSourceHolds) {
  constexpr int kW = 3, kH = 2;
  // The source width is in pixels, the size in bytes. With a 5-pixel source, row 1 starts at byte
  // 20 and needs 12 bytes, so 32 suffice and 31 are refused.
  struct Case {
    const char* what;
    size_t sourceWidth;
    size_t numBytes;  // of a source of sourceWidth x kH pixels, or fewer
    bool copies;
  } cases[] = {
      {"block of the whole tile", kW, kW * kH * 4, true},
      {"block of one row", kW, kW * 4, true},
      {"block larger than the tile", kW, kW * kH * 4 + 4, false},
      {"rows of a wider source", 5, 5 * kH * 4, true},
      {"rows of a wider source ending after the last row read", 5, 5 * 4 + kW * 4, true},
      {"wider source one byte short", 5, 5 * 4 + kW * 4 - 1, false},
      {"narrower source", 2, 2 * kH * 4, false},
      {"empty source", 5, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QorTileIOS tile = Tile(Key(0, 0, kW, kH));
    // The fill leaves bytes of 1 and 255 at most, while source bytes run from 100 to 139, so
    // copied and untouched bytes cannot be confused.
    tile.fill(0, 0, kW, kH, 0x010101);
    const std::vector<uint8_t> before = Pixels(tile);
    std::vector<uint8_t> source(c.numBytes);
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(100 + i);
    tile.copyPixels(source.data(), source.size(), c.sourceWidth, false);
    const std::vector<uint8_t> after = Pixels(tile);
    if (!c.copies) {
      // A refused copy is refused whole: not even the rows that would fit are written.
      EXPECT_EQ(after, before);
      continue;
    }
    for (int y = 0; y < kH; ++y)
      for (size_t b = 0; b < kW * 4; ++b) {
        // Only the one-row block runs past its source here; its second row must keep the earlier
        // fill.
        const size_t from = y * c.sourceWidth * 4 + b;
        const size_t to = y * kW * 4 + b;
        EXPECT_EQ(after[to], from < c.numBytes ? source[from] : before[to]) << y << "," << b;
      }
  }
  // With flipToGray the copy is converted.
  QorTileIOS tile = Tile(Key(0, 0, 1, 1));
  const uint8_t px[4] = {0, 0, 0, 0};
  tile.copyPixels(px, 4, 1, true);
  EXPECT_EQ(Pixels(tile), (std::vector<uint8_t>{255, 255, 255, 0}));
}

TEST_F(QorTileTest, PaintedStateConvertsForNightModeOnce) {
  // Conversion needs all three: night mode on, the painted state, and pixels not yet converted.
  // Black then turns from 0 to 255; if any one is absent it stays 0.
  struct Case {
    bool night, alreadyConverted;
    int32_t state;
    uint8_t expected;
  } cases[] = {
      {true, false, kTileStatePainted, 255},  {true, true, kTileStatePainted, 0},
      {true, false, kTileStatePartial, 0},    {false, false, kTileStatePainted, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.night << c.alreadyConverted << c.state);
    sharedApp().nightMode = c.night;
    QorTileIOS tile = Tile(Key(0, 0, 2, 2, 1.0, 0, kTileTypeThumbnail));
    tile.fill(0, 0, 2, 2, 0x000000);
    tile.setTileStateChecked(c.state, c.alreadyConverted);
    EXPECT_EQ(tile.getState(), c.state);
    EXPECT_EQ(Pixels(tile)[0], c.expected);
    // Painted again: the state is unchanged and nothing is converted a second time.
    tile.setTileStateChecked(c.state, true);
    EXPECT_EQ(Pixels(tile)[0], c.expected);
  }
}

TEST_F(QorTileTest, EmptyHandleReportsUnallocated) {
  QorTileIOS empty;
  EXPECT_FALSE(empty.hasTile());
  EXPECT_EQ(empty.getState(), kTileStateUnallocated);
  EXPECT_EQ(empty.getOverlayRequirement(), kOverlayRequirementUnknown);
  EXPECT_EQ(empty.checkOut(0, 0, 1, 1, nullptr), nullptr);
  EXPECT_EQ(empty.getImageContainer().get(), nullptr);
  EXPECT_EQ(empty.getTexture(), 0u);
  // Setters on an empty handle are ignored, so the state read afterwards is still unallocated.
  empty.setTileState(kTileStatePainted);
  empty.copyPixels(nullptr, 0, 0, false);
  EXPECT_EQ(empty.getState(), kTileStateUnallocated);
  // Unlike the getters above, this one has no fallback value and stops instead.
  EXPECT_THROW(empty.getSurfaceKind(), ConsistencyStop);
}

// Discarding every tile leaves them in the cache; the redraw runnable reaches the view manager.
TEST_F(QorTileTest, RemoveAllTilesAndCanvasRedraw) {
  // Records the requested keys in place of redrawing, so the test can see which tile was asked
  // for.
  struct RedrawManager : TestViewManager {
    using TestViewManager::TestViewManager;
    void requestCanvasRedraw(const QorTileKey& key) override { keys.push_back(key); }
    std::vector<QorTileKey> keys;
  };
  // The document is declared before the manager that points to it, so it is destroyed after it.
  TestDocument d;
  RedrawManager manager(&d);
  QorTileCacheIOS cache;
  const QorTileKey a = Key(0, 0, 4, 4), b = Key(4, 0, 4, 4), missing = Key(8, 0, 0, 4);
  cache.getTile(a, true);
  // One tile is painted first, to show that finished tiles are discarded too.
  cache.getTile(b, true).setTileState(kTileStatePainted);
  cache.getTile(missing, true);  // no buffer: state 1, not listed
  QorTileUtils::removeAllTiles(&cache, &manager);
  EXPECT_TRUE(cache.hasTileInState(a, kTileStateDiscarded));
  EXPECT_TRUE(cache.hasTileInState(b, kTileStateDiscarded));
  // Both discarded tiles still count; the zero-width key does not.
  EXPECT_EQ(cache.getKeyCount(), 2u);
  QorTileUtils::postCanvasRedraw(&manager, b);
  // The redraw is posted, not called directly, so pending work has to run before the keys are
  // read.
  settle();
  ASSERT_EQ(manager.keys.size(), 1u);
  EXPECT_TRUE(manager.keys[0] == b);
}

}  // namespace
}  // namespace talvoreader::testing
