// The font-program interface: every font kind turns a glyph selector into an outline, answers its
// matrix, bounding box and glyph names, and owns one glyph bitmap cache per device matrix.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "velloria/imaging_model/Path.h"
#include "velloria/imaging_model/Raster.h"
#include "velloria/io/DataStore.h"
#include "velloria/runtime/CacheMap.h"

namespace velloria::fonts {

using imaging_model::IntRect;
using imaging_model::Matrix;
using imaging_model::PathPoint;

// Program kinds answered by DetectFontProgramKind.
enum : int32_t { kFontProgramCFF = 0, kFontProgramType1 = 1, kFontProgramTrueType = 2, kFontProgramUnknown = 3 };

// How a PDF font selects glyphs of the program.
enum : int32_t { kLookupByName = 0, kLookupByCMap = 1, kLookupByIndex = 2 };

// The outline sink: move (0), line (1), curve points (2, three make one cubic) and close (3)
// records. The number of records is bounded so that hostile programs cannot grow it without limit.
class GlyphPath {
 public:
  static constexpr size_t kDefaultMaxPoints = 1 << 18;
  explicit GlyphPath(size_t max_points = kDefaultMaxPoints) : max_points_(max_points) { points_.reserve(32); }

  void Add(float x, float y, int32_t kind) {
    if (points_.size() >= max_points_) TooLarge();
    points_.push_back(PathPoint{x, y, kind});
  }
  // Makes room for n more records (up to the point limit) ahead of a run of Add calls.
  void Reserve(size_t n) { points_.reserve(std::min(points_.size() + n, max_points_)); }
  const std::vector<PathPoint>& points() const { return points_; }
  imaging_model::PathRange range() const { return {points_.data(), points_.size()}; }
  bool empty() const { return points_.empty(); }
  void Clear() { points_.clear(); }

 private:
  [[noreturn]] static void TooLarge();

  std::vector<PathPoint> points_;
  size_t max_points_;
};

// Key of a cache's glyph table.
struct BitmapCacheKey {
  uint32_t glyph = 0;
  int32_t phase = 0;  // x phase + 256 * y phase
  uint8_t explicit_bounds = 0;
  IntRect bounds;

  bool operator<(const BitmapCacheKey& o) const;
};

// A glyph's coverage: the header is followed directly by (y1 - y0) rows of (x1 - x0) bytes.
struct Bitmap {
  uint32_t glyph;
  int32_t phase;
  uint8_t explicit_bounds;
  IntRect bounds;
  IntRect rect;  // pixels relative to the glyph's integer origin, x1 and y1 exclusive
  uint32_t total_size;

  uint8_t* coverage() { return reinterpret_cast<uint8_t*>(this) + kHeaderSize; }
  const uint8_t* coverage() const { return reinterpret_cast<const uint8_t*>(this) + kHeaderSize; }
  int32_t width() const { return rect.x1 - rect.x0; }
  int32_t height() const { return rect.y1 - rect.y0; }

  static constexpr uint32_t kHeaderSize = 64;
  // Fills the header: selector and phase -1, no bounds, the rectangle and the total size.
  static void Init(Bitmap* bitmap, const IntRect& rect);
};
static_assert(sizeof(Bitmap) <= Bitmap::kHeaderSize);

// Largest glyph bitmap side and area: a glyph is never drawn beyond what a raster can hold.
inline constexpr int32_t kMaxBitmapSide = 8192;
inline constexpr int64_t kMaxBitmapArea = int64_t{1} << 24;

// Where a cache's bitmaps live: freed all together with the cache.
class BitmapStore {
 public:
  // Room for a bitmap of `size` bytes, 32-byte aligned.
  void* Allocate(size_t size);
  size_t bytes() const { return bytes_; }

 private:
  struct Free {
    void operator()(void* p) const noexcept;
  };
  std::mutex mutex_;
  std::vector<std::unique_ptr<void, Free>> blocks_;
  size_t bytes_ = 0;
};

class Font;
class BitmapCache;

// Key of a program's map of bitmap caches: the glyph rendering matrix, ordered by its six values.
struct BitmapCacheMatrix {
  Matrix m;
  bool operator<(const BitmapCacheMatrix& o) const;
};

// The map of bitmap caches: one entry per matrix, reporting 4 bytes plus the cache's memory size to
// the resource pool, which may evict an entry that no painter holds.
struct bitmap_cache_traits {
  using key_type = BitmapCacheMatrix;
  using value_type = BitmapCache;
  static int64_t size(const BitmapCache& cache);
};

class BitmapCache {
 public:
  BitmapCache(const Matrix& matrix, std::pair<int32_t, int32_t> raster_scale)
      : matrix_(matrix), raster_scale_(raster_scale), serial_(NextSerial()) {}
  virtual ~BitmapCache() = default;
  BitmapCache(const BitmapCache&) = delete;
  BitmapCache& operator=(const BitmapCache&) = delete;

  virtual uint32_t MemorySize() const;
  // Renders one glyph at one phase into a new bitmap from `store`.
  virtual Bitmap* RenderGlyph(const BitmapCacheKey& key, const std::shared_ptr<const Font>& program,
                              BitmapStore& store) = 0;

  // Uninitialised bitmap for `rect`: code 6 when its size overflows or exceeds the bitmap limits.
  static Bitmap* AllocateBitmap(BitmapStore& store, const IntRect& rect);

  // The cached bitmap for `key`, rendering it on a miss; safe from several threads at once. Two
  // threads may render the same key; the first insertion stands. The rendering time is charged to
  // the cache's entry, whose size is then reported again.
  const Bitmap* GetOrRenderGlyph(const BitmapCacheKey& key, const std::shared_ptr<const Font>& program);
  const Bitmap* GetGlyph(const BitmapCacheKey& key, const std::shared_ptr<const Font>& program) {
    return GetOrRenderGlyph(key, program);
  }
  // The cached bitmap for `key`, or null; never renders.
  const Bitmap* FindGlyph(const BitmapCacheKey& key);
  // Number of bitmaps held.
  size_t glyph_count();
  // Remembers the entry that holds the cache (the first binding stays).
  void BindEntry(const std::shared_ptr<kz4::cache_detail::cache_entry_base>& entry);

  const Matrix& matrix() const { return matrix_; }
  std::pair<int32_t, int32_t> raster_scale() const { return raster_scale_; }
  // A number no other cache of the process has had: what outlives the cache (the GPU atlas's
  // strikes) names it by this, since a later cache may take its address.
  uint64_t serial() const { return serial_; }
  BitmapStore& store() { return store_; }

 protected:
  Matrix matrix_;
  BitmapStore store_;
  std::pair<int32_t, int32_t> raster_scale_;
  std::mutex glyph_mutex_;
  std::atomic<uint32_t> glyph_bytes_{0};
  std::map<BitmapCacheKey, Bitmap*> glyphs_;
  std::weak_ptr<kz4::cache_detail::cache_entry_base> entry_;  // guarded by glyph_mutex_

 private:
  static uint64_t NextSerial();
  uint64_t serial_;
};

class Font : public std::enable_shared_from_this<Font> {
 public:
  explicit Font(data_io::DataStoreRef store) : store_(std::move(store)) {}
  virtual ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  virtual bool HasGlyphOutlines() const = 0;
  // Plays the glyph's outline into `path`; `answer` receives what remains to reach device space.
  virtual void GetGlyphOutline(GlyphPath& path, Matrix& answer, uint32_t glyph, const Matrix& matrix) const;
  // Sub-pixel phases per pixel along x and y for bitmaps at `matrix`.
  virtual std::pair<int32_t, int32_t> GetRasterScale(const Matrix& matrix) const;
  virtual const float* GetFontBBox() const = 0;
  virtual uint32_t GetGlyphCount() const = 0;
  virtual const float* GetFontMatrix() const = 0;
  virtual int32_t GetGlyphLookupKind() const = 0;
  // Names indexed by glyph (empty strings where a glyph has none); empty when the program has none.
  virtual std::vector<std::string> GetGlyphNames() const = 0;
  // 256 names indexed by code; empty when the program has no encoding of its own.
  virtual std::vector<std::string> GetBuiltinEncoding() const = 0;
  // 256 glyph indices for one-byte codes from the program's cmap; empty when none.
  virtual std::vector<uint16_t> GetCMapEncoding(int32_t encoding_kind, bool symbolic,
                                                std::vector<std::string>* names) const = 0;
  virtual bool HasCMap() const { return true; }
  virtual bool IsUsable() const { return true; }
  virtual uint32_t MemorySize() const;
  virtual bool AllowsParallelRasterization() const { return false; }
  virtual std::unique_ptr<BitmapCache> CreateBitmapCache(const Matrix& matrix, bool cached) const = 0;

  // The shared cache for `matrix`, created on first use. The reference shares the ownership of the
  // cache's entry, so the resource pool never evicts a cache while it is held.
  std::shared_ptr<BitmapCache> GetBitmapCache(const Matrix& matrix) const;
  // Number of matrices with a cache in the map.
  size_t bitmap_cache_count() const { return caches_->size(); }

  const data_io::DataStoreRef& store() const { return store_; }

 protected:
  // The raster-scale rule of the outline kinds (CFF family and TrueType).
  static std::pair<int32_t, int32_t> OutlineRasterScale(const Matrix& matrix);

  data_io::DataStoreRef store_;

 private:
  kz4::cache_detail::cache_map_owner<bitmap_cache_traits> caches_;
};

// Classifies a font file: CFF (bare or in an sfnt with a "CFF " table), Type 1, TrueType or unknown.
int32_t DetectFontProgramKind(const data_io::DataStoreRef& store);

// Creates the program of `kind`; corrupt data (and out of memory when preloading) leaves `out` empty.
void CreateFontProgram(std::shared_ptr<Font>& out, int32_t kind, const data_io::DataStoreRef& store, bool preload);

// All bytes of a store, read block by block; code 2 when the store is larger than a font may be.
// The store then lets go of the blocks it keeps: the caller holds the copy.
std::vector<uint8_t> ReadWholeStore(data_io::DataStore& store);

}  // namespace velloria::fonts
