// Memory tiles: their states, the move of painted pixels into read-only mappings of unlinked files
// and back for every write, the delayed mapping of shown tiles, the backing folder, the display
// image and the shown-keys registry.
#include "talvoreader/iOS/MiraTile.h"

#include <malloc.h>
// Present when the program links a sanitizer's runtime, also where this file itself is built
// without the instrumentation (a build that instruments only the engine).
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../ReaderDocumentSupport.h"
#include "../ReaderTestSupport.h"
#include "TileKeySupport.h"
#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/uikit/Screen.h"
#include "talvoreader/QorPrefs.h"
#include "talvoreader/iOS/QorTileIOS.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {
namespace {

using mira::platform::Ref;
namespace fs = std::filesystem;

// The backing files of this process go to a caches folder of its own.
const std::string& CachesFolder() {
  static const std::string dir = [] {
    const std::string d = (fs::temp_directory_path() / ("reader-ios-caches-" + std::to_string(::getpid()))).string();
    fs::remove_all(d);
    fs::create_directories(d);
    ::setenv("XDG_CACHE_HOME", d.c_str(), 1);
    std::atexit([] { fs::remove_all(fs::temp_directory_path() / ("reader-ios-caches-" + std::to_string(::getpid()))); });
    return d;
  }();
  return dir;
}
const bool kCaches = (CachesFolder(), true);


// Read-only shared mappings of files in the folder, from /proc/self/maps.
int MappingsIn(const std::string& folder) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int n = 0;
  while (std::getline(maps, line))
    if (line.find(" r--s ") != std::string::npos && line.find(folder + "/") != std::string::npos) ++n;
  return n;
}

// Heap bytes in use, from the sanitizer's allocator when it replaces malloc's.
size_t HeapInUse() {
  if (__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
  const struct mallinfo2 m = ::mallinfo2();
  return m.uordblks + m.hblkhd;
}

class MiraTileTest : public ReaderClockTest {
 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    (void)kCaches;
    MiraTile::setUseMemoryMappedBuffersForTesting(false);
    QorPrefs::shared().set_mmapCacheTiles(true);
  }
  void TearDown() override {
    QorPrefs::shared().set_mmapCacheTiles(true);
    MiraTile::setUseMemoryMappedBuffersForTesting(std::nullopt);
    ReaderClockTest::TearDown();
  }
  static Ref<MiraTile> Painted(const QorTileKey& key, int rgb) {
    Ref<MiraTile> tile = MiraTile::initWithKey(key, 4);
    tile->fill(0, 0, key.mTileSize.width, key.mTileSize.height, rgb);
    return tile;
  }
  static std::vector<unsigned char> Bytes(MiraTile& tile) {
    const unsigned char* p = tile.activeBuffer();
    return {p, p + tile.bufferSize()};
  }
  // Paints `count` square tiles of `side` pixels into `tiles` on the document thread (the i-th of
  // colour base + i), then marks them painted, which maps them out; `measure` read after each step.
  template <class Measure>
  static auto PaintThenMap(std::vector<Ref<MiraTile>>& tiles, int count, int side, int base, Measure measure) {
    decltype(measure()) painted{}, mapped{};
    OnDocumentThread([&] {
      for (int i = 0; i < count; ++i) tiles.push_back(Painted(TileKey(i * side, side, side), base + i));
      painted = measure();
      for (auto& t : tiles) t->setTileState(kTileStatePainted);
      mapped = measure();
    });
    return std::make_pair(painted, mapped);
  }
  static int MappedCount(const std::vector<Ref<MiraTile>>& tiles) {
    int mapped = 0;
    for (const auto& t : tiles) mapped += t->memoryMapped();
    return mapped;
  }
};

TEST_F(MiraTileTest, StateChanges) {
  struct Case {
    const char* what;
    int type;
    bool mappingPreference;
    std::vector<int32_t> states;
    int32_t finalState;
    bool mapped;
  } cases[] = {
      {"painted page tile", kTileTypePage, true, {5}, 5, true},
      {"discarded is final", kTileTypePage, true, {6, 5, 2}, 6, false},
      {"thumbnails stay on the heap", kTileTypeThumbnail, true, {5}, 5, false},
      {"mapping turned off", kTileTypePage, false, {5}, 5, false},
      {"partly painted", kTileTypePage, true, {3, 4}, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QorPrefs::shared().set_mmapCacheTiles(c.mappingPreference);
    Ref<MiraTile> tile = Painted(TileKey(0, 8, 8, c.type), 0x336699);
    EXPECT_EQ(tile->state(), kTileStateAllocated);
    for (int32_t s : c.states) tile->setTileState(s);
    EXPECT_EQ(tile->state(), c.finalState);
    EXPECT_EQ(tile->memoryMapped(), c.mapped);
    // Mapping by hand does what the preference lets it.
    tile->mapBuffer();
    EXPECT_EQ(tile->memoryMapped(), c.mappingPreference && c.type == kTileTypePage);
    tile->unmapBuffer();
    EXPECT_FALSE(tile->memoryMapped());
    EXPECT_EQ(Bytes(*tile)[0], 0x99);
  }
  // A tile too large for a buffer starts unallocated and reports so through its handle.
  Ref<MiraTile> none = MiraTile::initWithKey(TileKey(0, 0, 8), 4);
  EXPECT_EQ(QorTileIOS(Ref<MiraTileProtocol>(none)).getState(), kTileStateUnallocated);
  EXPECT_THROW(none->activeBuffer(), ConsistencyStop);
}

// Painted tiles leave the heap for read-only mappings of files no name reaches.
TEST_F(MiraTileTest, PaintedTilesMoveToUnlinkedMappings) {
  constexpr int kTiles = 200;
  constexpr int kSide = 128;  // 64 KiB of pixels each
  std::vector<Ref<MiraTile>> tiles;
  int mappingsBefore = 0;
  const std::string folder = MiraTile::cacheFolderPath();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder, CachesFolder() + "/mira/Tiles/" + std::to_string(::getpid()));
  struct stat st;
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  mappingsBefore = MappingsIn(folder);
  const auto [heapPainted, heapMapped] = PaintThenMap(tiles, kTiles, kSide, 0x102030, HeapInUse);
  EXPECT_EQ(MappedCount(tiles), kTiles);
  EXPECT_EQ(MappingsIn(folder) - mappingsBefore, kTiles);
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_GE(heapPainted - heapMapped, size_t{kTiles} * kSide * kSide * 4 * 9 / 10);
  // The mapped pixels are the painted ones.
  EXPECT_EQ(Bytes(*tiles[7])[0], 0x30 + 7);
  tiles.clear();
  EXPECT_EQ(MappingsIn(folder), mappingsBefore);
}

// Resident anonymous memory of the process, from /proc/self/status.
size_t ResidentAnonymousBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("RssAnon:", 0) == 0) return size_t(std::stoull(line.substr(8))) * 1024;
  return 0;
}

// Screen-sized tiles painted ahead and then moved into their files, as when a screen and its
// neighbours are painted and shown: once mapped, their buffers go back to the system but for the few
// kept for the next tiles. The process does not keep every buffer it painted into.
TEST_F(MiraTileTest, LargeTileBuffersAreGivenBackOnceMapped) {
  constexpr int kTiles = 24;
  constexpr int kSide = 1024;  // 4 MiB of pixels each
  constexpr size_t kBytes = size_t{kSide} * kSide * 4;
  // The reader programs keep freed heap memory for the next frames (scripts' hosting sets these).
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
  std::vector<Ref<MiraTile>> tiles;
  const auto [painted, mappedOut] = PaintThenMap(tiles, kTiles, kSide, 0x405060, ResidentAnonymousBytes);
  ASSERT_EQ(MappedCount(tiles), kTiles);
  // At most the kept buffers (8) and some slack stay resident of the 24 painted.
  ASSERT_GT(painted, mappedOut);
  EXPECT_GE(painted - mappedOut, 12 * kBytes);
  // The pixels are the painted ones; a write brings a tile back to a buffer of its own.
  EXPECT_EQ(Bytes(*tiles[5])[0], 0x60 + 5);
  tiles[5]->fill(0, 0, 1, 1, 0x000001);
  EXPECT_FALSE(tiles[5]->memoryMapped());
  EXPECT_EQ(Bytes(*tiles[5])[0], 0x01);
  EXPECT_EQ(Bytes(*tiles[5])[4], 0x60 + 5);
  EXPECT_EQ(Bytes(*tiles[6])[kBytes - 4], 0x60 + 6);
  tiles.clear();
  ::mallopt(M_MMAP_THRESHOLD, 128 << 10);
  ::mallopt(M_TRIM_THRESHOLD, 128 << 10);
}

// Every write brings the pixels back to the heap first, also once the preference is off.
TEST_F(MiraTileTest, WritesGoToTheHeap) {
  struct Case {
    const char* what;
    void (*write)(MiraTile&);
    unsigned char pixel11;  // the first byte of pixel (1, 1) afterwards
  } cases[] = {
      {"check-out", [](MiraTile& t) {
         size_t stride = 0;
         unsigned char* p = t.checkOut(1, 1, 8, 8, &stride);
         ASSERT_NE(p, nullptr);
         EXPECT_EQ(stride, 32u);
         p[0] = 0xAB;
         t.checkIn(p);
       }, 0xAB},
      {"fill", [](MiraTile& t) { t.fill(1, 1, 2, 2, 0x0000AB); }, 0xAB},
      {"copy", [](MiraTile& t) {
         Ref<MiraTile> source = MiraTile::initWithKey(TileKey(0, 8, 8), 4);
         source->fill(0, 0, 8, 8, 0x0000AB);
         t.copyPixels(source.get());
       }, 0xAB},
      {"grey conversion", [](MiraTile& t) { QorTileIOS(Ref<MiraTileProtocol>(&t)).flipTileColorsInGrayScale(); }, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<MiraTile> tile = Painted(TileKey(0, 8, 8), 0x000000);
    tile->setTileState(kTileStatePainted);
    ASSERT_TRUE(tile->memoryMapped());
    QorPrefs::shared().set_mmapCacheTiles(false);
    c.write(*tile);
    QorPrefs::shared().set_mmapCacheTiles(true);
    EXPECT_FALSE(tile->memoryMapped());
    EXPECT_EQ(Bytes(*tile)[(1 * 8 + 1) * 4], c.pixel11);
  }
}

// A shown tile painted on the document thread is mapped only once the view made its own image.
TEST_F(MiraTileTest, ShownTilesWaitForTheirImage) {
  const QorTileKey key = TileKey(0, 16, 16);
  Ref<MiraTile> tile = Painted(key, 0x445566);
  addInUseTileKey(key);
  OnDocumentThread([&] { tile->setTileState(kTileStatePainted); });
  for (int i = 0; i < 3; ++i) {
    advance(300);
    settle();
    EXPECT_FALSE(tile->memoryMapped()) << i;
  }
  Ref<QorCGImageContainer> image = tile->image();  // UI thread
  ASSERT_TRUE(image);
  EXPECT_TRUE(tile->canMapBuffer());
  const auto px = image->CGImage()->pixelAt(0, 0);
  EXPECT_EQ(px.r, 0x44);
  EXPECT_EQ(px.g, 0x55);
  EXPECT_EQ(px.b, 0x66);
  advance(300);
  settle();
  EXPECT_TRUE(tile->memoryMapped());
  // On the UI thread a shown tile maps at once.
  Ref<MiraTile> other = Painted(key, 0);
  other->setTileState(kTileStatePainted);
  EXPECT_TRUE(other->memoryMapped());
  removeInUseTileKey(key);
}

// The delayed mapping holds the tile weakly: a tile released meanwhile is simply gone.
TEST_F(MiraTileTest, DelayedMappingOfAReleasedTileDoesNothing) {
  const QorTileKey key = TileKey(0, 16, 16);
  addInUseTileKey(key);
  {
    Ref<MiraTile> tile = Painted(key, 0);
    OnDocumentThread([&] { tile->setTileState(kTileStatePainted); });
  }
  removeInUseTileKey(key);
  advance(1000);
  settle();
  // One removed from its cache drops its pending request too.
  Ref<MiraTile> kept = Painted(key, 0);
  addInUseTileKey(key);
  OnDocumentThread([&] { kept->setTileState(kTileStatePainted); });
  kept->removedFromCache();
  removeInUseTileKey(key);
  advance(1000);
  settle();
  EXPECT_FALSE(kept->memoryMapped());
}

// Kilobytes resident in the process's mappings of files in the folder, from /proc/self/smaps.
size_t ResidentKBIn(const std::string& folder) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inFolder = false;
  size_t kb = 0;
  while (std::getline(smaps, line)) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' '))
      inFolder = line.find(folder + "/") != std::string::npos;
    else if (inFolder && line.rfind("Rss:", 0) == 0)
      kb += size_t(std::stoull(line.substr(4)));
  }
  return kb;
}

// With memory-mapped buffers in use the display image is kept while a view holds it and mapping
// waits for it.
TEST_F(MiraTileTest, KeptDisplayImage) {
  MiraTile::setUseMemoryMappedBuffersForTesting(true);
  Ref<MiraTile> tile = Painted(TileKey(0, 4, 4), 0x102030);
  tile->setTileState(kTileStatePainted);
  EXPECT_FALSE(tile->memoryMapped());  // no image yet
  Ref<QorCGImageContainer> first = tile->image();
  Ref<QorCGImageContainer> second = tile->image();
  EXPECT_EQ(first->CGImage().get(), second->CGImage().get());
  tile->mapBuffer();
  EXPECT_TRUE(tile->memoryMapped());
  size_t stride = 0;
  tile->checkIn(tile->checkOut(0, 0, 4, 4, &stride));
  EXPECT_NE(tile->image()->CGImage().get(), first->CGImage().get());
  EXPECT_THROW(QorCGImageContainer::initWithCGImage(nullptr), ConsistencyStop);
}

// A tile's display image lives as long as a view holds it, a thumbnail's too (thumbnails stay on
// the heap). A mapped tile whose image is made again leaves none of its file's pages in the process.
TEST_F(MiraTileTest, PageTileImagesLiveWhileShown) {
  MiraTile::setUseMemoryMappedBuffersForTesting(true);
  const std::string folder = MiraTile::cacheFolderPath();
  for (const int type : {kTileTypePage, kTileTypeThumbnail}) {
    SCOPED_TRACE(type);
    Ref<MiraTile> tile = Painted(TileKey(0, 512, 512, type), 0x0A0B0C);  // 1 MiB of pixels
    tile->setTileState(kTileStatePainted);
    mira::platform::Weak<mira::platform::Image> shown;
    {
      Ref<QorCGImageContainer> view = tile->image();
      ASSERT_TRUE(view);
      shown = mira::platform::Weak<mira::platform::Image>(view->CGImage());
      EXPECT_EQ(tile->image()->CGImage().get(), view->CGImage().get());
      tile->mapBuffer();
      EXPECT_EQ(tile->memoryMapped(), type == kTileTypePage);
    }
    EXPECT_TRUE(shown.expired());
    // Made again, from the file for the page tile.
    const auto px = tile->image()->CGImage()->pixelAt(511, 511);
    EXPECT_EQ(px.r, 0x0A);
    EXPECT_EQ(px.b, 0x0C);
    if (type == kTileTypePage) {
      EXPECT_EQ(ResidentKBIn(folder), 0u);
    }
  }
}

// Page tiles painted ahead wait on the heap for their display images while the heap's page tiles
// are within their budget of screens; past it, one painted ahead moves into its file at once. The
// heap's count follows the buffers as they come, move into files, come back and go.
TEST_F(MiraTileTest, PageTilesPaintedAheadKeepToTheHeapBudget) {
  MiraTile::setUseMemoryMappedBuffersForTesting(true);
  const size_t before = MiraTile::pageTileHeapBytes();
  const QorTileKey size = TileKey(0, 256, 256);  // 256 KiB of pixels
  const size_t bytes = 256 * 256 * 4;
  struct Case {
    const char* what;
    double screens;  // the budget
    bool mapped;
  } cases[] = {{"within the budget", 1.0, false}, {"past it", 0.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bb::ConstantsDefaults().setObject("MiraTileConstantsheapTileScreens", mira::platform::Value(c.screens));
    // The screens are the one the reader shows (`mira view --device` sets it once the process's
    // default profile has been read), whichever that is.
    mira::ui::Screen& shown = mira::ui::Screen::mainScreen();
    const mira::platform::DeviceProfile saved = shown.profile();
    for (const char* device : {"1600x1200@1", "tablet"}) {
      SCOPED_TRACE(device);
      shown.setProfile(*mira::platform::DeviceProfile::fromDescription(device));
      const auto& p = shown.profile();
      const double screen = p.screenPoints.width * p.scale * p.screenPoints.height * p.scale * 4;
      EXPECT_EQ(MiraTile::pageTileHeapBudget(), size_t(screen * c.screens));
    }
    shown.setProfile(saved);
    Ref<MiraTile> ahead = Painted(size, 0x123456);
    Ref<MiraTile> thumbnail = Painted(TileKey(0, 256, 256, kTileTypeThumbnail), 0x123456);
    EXPECT_EQ(MiraTile::pageTileHeapBytes(), before + bytes);  // thumbnails are not counted
    ahead->setTileState(kTileStatePainted);
    thumbnail->setTileState(kTileStatePainted);
    EXPECT_EQ(ahead->memoryMapped(), c.mapped);
    EXPECT_FALSE(thumbnail->memoryMapped());
    EXPECT_EQ(MiraTile::pageTileHeapBytes(), before + (c.mapped ? 0 : bytes));
    // Written again, the pixels come back to the heap.
    size_t stride = 0;
    ahead->checkIn(ahead->checkOut(0, 0, 256, 256, &stride));
    EXPECT_FALSE(ahead->memoryMapped());
    EXPECT_EQ(Bytes(*ahead)[0], 0x56);
    EXPECT_EQ(MiraTile::pageTileHeapBytes(), before + bytes);
    bb::ConstantsDefaults().removeObjectForKey("MiraTileConstantsheapTileScreens");
    ahead = nullptr;
    EXPECT_EQ(MiraTile::pageTileHeapBytes(), before);
  }
}

// A tile painted for the screen on view, past the heap's budget, is not written to its file before
// a view has taken its picture (the first screen would wait for the writing, and its picture be read
// back from the file): it moves once its image is made, or after the mapping delay when no view
// shows it. A tile painted ahead moves at once.
TEST_F(MiraTileTest, TilesPaintedForTheScreenWaitForTheirImagePastTheBudget) {
  MiraTile::setUseMemoryMappedBuffersForTesting(true);
  bb::ConstantsDefaults().setObject("MiraTileConstantsheapTileScreens", mira::platform::Value(0.0));
  struct Case {
    const char* what;
    bool kept;
    bool shown;
  } cases[] = {{"painted ahead", false, false}, {"for the screen, shown", true, true},
               {"for the screen, never shown", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QorTileKey key = TileKey(0, 64, 64);
    Ref<MiraTile> tile = Painted(key, 0x102030);
    if (c.kept) tile->keepUntilShown();
    OnDocumentThread([&] { tile->setTileState(kTileStatePainted); });
    EXPECT_EQ(tile->memoryMapped(), !c.kept);
    if (c.shown) {
      addInUseTileKey(key);
      Ref<QorCGImageContainer> image = tile->image();  // UI thread
      ASSERT_TRUE(image);
      OnDocumentThread([] {});  // what the image posted ran before
      EXPECT_TRUE(tile->memoryMapped());
      EXPECT_EQ(image->CGImage()->pixelAt(0, 0).b, 0x30);
      removeInUseTileKey(key);
    } else {
      advance(300);
      settle();
      EXPECT_TRUE(tile->memoryMapped());
    }
    EXPECT_EQ(Bytes(*tile)[0], 0x30);
    // The wait is for one painting: painted again, the tile moves at once.
    size_t stride = 0;
    OnDocumentThread([&] {
      tile->checkIn(tile->checkOut(0, 0, 64, 64, &stride));
      tile->setTileState(kTileStateAllocated);
      tile->setTileState(kTileStatePainted);
    });
    EXPECT_TRUE(tile->memoryMapped());
  }
  bb::ConstantsDefaults().removeObjectForKey("MiraTileConstantsheapTileScreens");
}

// Large tile buffers kept for the next tiles go back to the system when asked: their mappings leave
// the address space, and the next tile gets a fresh one.
TEST_F(MiraTileTest, KeptBuffersGoBackWhenReleased) {
  const QorTileKey key = TileKey(0, 1024, 1024);  // 4 MiB: a buffer of its own
  MiraTile::releaseSpareBuffers();
  { Ref<MiraTile> tile = Painted(key, 0x010203); }
  EXPECT_EQ(MiraTile::releaseSpareBuffers(), size_t{4} << 20);
  EXPECT_EQ(MiraTile::releaseSpareBuffers(), 0u);
  Ref<MiraTile> next = Painted(key, 0x040506);
  EXPECT_EQ(Bytes(*next)[0], 0x06);
}

// A shown tile painted on the UI thread finds no image and stays on the heap; once its view made
// its image, the move into its file follows on the document thread.
TEST_F(MiraTileTest, ShownImageBringsTheMappingThatWasRefused) {
  MiraTile::setUseMemoryMappedBuffersForTesting(true);
  const QorTileKey key = TileKey(0, 16, 16);
  addInUseTileKey(key);
  Ref<MiraTile> tile = Painted(key, 0x778899);
  tile->setTileState(kTileStatePainted);
  advance(1000);
  settle();
  EXPECT_FALSE(tile->memoryMapped());
  Ref<QorCGImageContainer> image = tile->image();
  OnDocumentThread([] {});  // what the image posted ran before
  EXPECT_TRUE(tile->memoryMapped());
  EXPECT_EQ(Bytes(*tile)[0], 0x99);
  removeInUseTileKey(key);
}

// A painted tile's display image shares its heap pixels, read as the opaque pixels a copy would
// hold; a write afterwards goes to a copy the tile makes, and the shown image keeps what it showed.
// Pixels being written, or not yet painted, are copied.
TEST_F(MiraTileTest, PaintedPixelsAreSharedWithTheImageUntilWrittenAgain) {
  MiraTile::setUseMemoryMappedBuffersForTesting(true);
  QorPrefs::shared().set_mmapCacheTiles(false);  // the pixels stay on the heap
  for (const int type : {kTileTypePage, kTileTypeThumbnail}) {
    SCOPED_TRACE(type);
    Ref<MiraTile> tile = Painted(TileKey(0, 8, 8, type), 0x112233);
    size_t stride = 0;
    unsigned char* skipped = tile->checkOut(2, 0, 8, 8, &stride);
    skipped[3] = 0x00;  // the fourth byte of a pixel is not read
    tile->checkIn(skipped);
    Ref<QorCGImageContainer> unpainted = tile->image();
    EXPECT_NE(static_cast<const void*>(unpainted->CGImage()->pixels()), tile->activeBuffer());
    tile->setTileState(kTileStatePainted);
    unsigned char* writing = tile->checkOut(0, 0, 8, 8, &stride);
    Ref<QorCGImageContainer> whileWritten = tile->image();
    EXPECT_NE(static_cast<const void*>(whileWritten->CGImage()->pixels()), tile->activeBuffer());
    tile->checkIn(writing);
    Ref<QorCGImageContainer> shown = tile->image();
    const uint32_t* words = shown->CGImage()->pixels();
    EXPECT_EQ(static_cast<const void*>(words), tile->activeBuffer());
    for (int i = 0; i < 64; ++i) ASSERT_EQ(words[i], 0xFF112233u) << i;
    for (int i = 0; i < 64; ++i) ASSERT_EQ(unpainted->CGImage()->pixels()[i], 0xFF112233u) << i;
    tile->fill(0, 0, 8, 8, 0x445566);
    EXPECT_NE(static_cast<const void*>(words), tile->activeBuffer());
    EXPECT_EQ(words[0], 0xFF112233u);
    EXPECT_EQ(Bytes(*tile)[0], 0x66);
    Ref<QorCGImageContainer> next = tile->image();
    EXPECT_EQ(next->CGImage()->pixels()[63], 0xFF445566u);
    // A check-out while nothing shares the pixels writes them in place.
    next = nullptr;
    shown = nullptr;
    const unsigned char* before = tile->activeBuffer();
    unsigned char* again = tile->checkOut(0, 0, 8, 8, &stride);
    EXPECT_EQ(again, before);
    tile->checkIn(again);
  }
}

TEST_F(MiraTileTest, CopiesNeedATileOfTheSameSize) {
  Ref<MiraTile> a = Painted(TileKey(0, 4, 4), 0x0000FF);
  Ref<MiraTile> b = Painted(TileKey(0, 4, 5), 0);
  EXPECT_THROW(b->copyPixels(a.get()), ConsistencyStop);
  EXPECT_THROW(b->copyPixels(nullptr), ConsistencyStop);
  // A mapped source copies as it is.
  a->setTileState(kTileStatePainted);
  ASSERT_TRUE(a->memoryMapped());
  Ref<MiraTile> c = Painted(TileKey(0, 4, 4), 0);
  QorTileIOS(Ref<MiraTileProtocol>(c)).copyPixels(QorTileIOS(Ref<MiraTileProtocol>(a)));
  EXPECT_EQ(Bytes(*c), Bytes(*a));
  // A memory tile makes no memory stand-in and has no GPU side.
  QorTileIOS handle{Ref<MiraTileProtocol>(c)};
  EXPECT_EQ(handle.createCompatibleSurface(zqdoc::kMemorySurface, false), nullptr);
  EXPECT_EQ(handle.getSurfaceKind(), 0);
  EXPECT_THROW(handle.acquireGpuRenderContext(), ConsistencyStop);
}

TEST_F(MiraTileTest, ShownKeysAndTileOrder) {
  const QorTileKey key = TileKey(3);
  addInUseTileKey(key);
  addInUseTileKey(key);
  EXPECT_TRUE(isTileKeyInUse(key));
  removeInUseTileKey(key);
  EXPECT_FALSE(isTileKeyInUse(key));

  auto handle = [](double zoom, int page, int x, int y, int type) {
    QorTileKey k = TileKey(x, 4, 4, type);
    k.mPos.y = y;
    k.mZoomLevel = zoom;
    k.mPageNum = page;
    return QorTileIOS(Ref<MiraTileProtocol>(MiraTile::initWithKey(k, 4)));
  };
  // Each row orders before the next.
  const QorTileIOS ordered[] = {handle(1, 5, 9, 9, 1), handle(2, 0, 9, 9, 1), handle(2, 1, 0, 9, 1),
                                handle(2, 1, 1, 0, 1), handle(2, 1, 1, 1, 0), handle(2, 1, 1, 1, 1)};
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_TRUE(compareTiles(ordered[i], ordered[i + 1])) << i;
    EXPECT_FALSE(compareTiles(ordered[i + 1], ordered[i])) << i;
  }
  EXPECT_FALSE(compareTiles(ordered[0], ordered[0]));
}

// The tiles folder keeps the folders of processes that still run; whatever else it holds goes,
// a link planted in place of this process's folder included, without touching what it points to.
TEST_F(MiraTileTest, BackingFolderIsOursAlone) {
  mira::testkit::ScratchDir dir("mira-tiles-folder-");
  const fs::path tiles = dir.path / "Tiles";
  const fs::path target = dir.path / "elsewhere";
  fs::create_directories(target);
  std::ofstream(target / "keep.txt") << "x";
  fs::create_directories(tiles / "1");                     // a process that runs (init)
  fs::create_directories(tiles / "2147483646");            // one that does not
  std::ofstream(tiles / "0x1234.data") << "old";           // an earlier run's file
  fs::create_directory_symlink(target, tiles / std::to_string(::getpid()));
  const std::string folder = MiraTile::makeCacheFolder(dir.path.string());
  EXPECT_EQ(folder, (tiles / std::to_string(::getpid())).string());
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
  EXPECT_TRUE(fs::exists(tiles / "1"));
  EXPECT_FALSE(fs::exists(tiles / "2147483646"));
  EXPECT_FALSE(fs::exists(tiles / "0x1234.data"));
  EXPECT_TRUE(fs::exists(target / "keep.txt"));
  EXPECT_EQ(MiraTile::makeCacheFolder(""), "");
}

}  // namespace
}  // namespace talvoreader::testing
