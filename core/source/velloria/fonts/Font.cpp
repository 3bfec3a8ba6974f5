/*
 * Recognises font programs, builds the matching parser and caches rendered glyph bitmaps per
 * matrix. DetectFontProgramKind reads the leading bytes, its answer selects the class
 * CreateFontProgram constructs, and GetBitmapCache then hands out a cache bound to its map entry.
 * A cache looks glyphs up under a mutex but renders without holding it, keeping pointers in its
 * map while a BitmapStore owns the memory. Binding has to come before rendering, or the time and
 * size are charged to no entry.
 */
#include "velloria/fonts/Font.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <tuple>

#include "velloria/fonts/CFF.h"
#include "velloria/fonts/TrueType.h"
#include "velloria/fonts/Type1.h"
#include "velloria/runtime/Error.h"

namespace velloria::fonts {

namespace {
// Font files beyond this size are not font programs we accept.
constexpr uint64_t kMaxFontFileSize = uint64_t{256} << 20;
}  // namespace

void GlyphPath::TooLarge() { ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "glyph outline too large"); }

bool BitmapCacheKey::operator<(const BitmapCacheKey& o) const {
  // All seven fields take part, so keys with different bounds are separate entries even when
  // explicit_bounds is 0 in both.
  return std::tie(glyph, phase, explicit_bounds, bounds.x0, bounds.y0, bounds.x1, bounds.y1) <
         std::tie(o.glyph, o.phase, o.explicit_bounds, o.bounds.x0, o.bounds.y0, o.bounds.x1, o.bounds.y1);
}

namespace {
// Size of a bitmap for `r`; code 6 past the bitmap limits or 32 bits.
uint32_t BitmapSize(const IntRect& r) {
  // Widening before subtracting keeps extreme corners exact: x0 = -2147483648 and x1 = 2147483647
  // give w = 4294967295 instead of an overflow.
  const int64_t w = int64_t{r.x1} - r.x0, h = int64_t{r.y1} - r.y0;
  if (w < 0 || h < 0) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "inverted bitmap rectangle");
  // The sides are tested first, so the product stays small. 8192 by 2048 is exactly the area limit
  // and passes; 8192 by 2049 throws.
  if (w > kMaxBitmapSide || h > kMaxBitmapSide || w * h > kMaxBitmapArea)
    ThrowRuntimeError(kVellorRuntimeLimitErr, "glyph bitmap too large");
  return static_cast<uint32_t>(Bitmap::kHeaderSize + w * h);
}
}  // namespace

void Bitmap::Init(Bitmap* b, const IntRect& rect) {
  // Computed before any field is written, so a refused rectangle leaves the header untouched.
  const uint32_t size = BitmapSize(rect);
  b->glyph = 0xFFFFFFFFu;
  b->phase = -1;
  b->explicit_bounds = 0;
  b->bounds = IntRect{};
  b->rect = rect;
  b->total_size = size;
}

void BitmapStore::Free::operator()(void* p) const noexcept { std::free(p); }

void* BitmapStore::Allocate(size_t size) {
  // aligned_alloc wants a multiple of the alignment: 164 bytes become 195 / 32 * 32 = 192. A size
  // of 0 still requests 32 bytes, so a null result means failure.
  const size_t rounded = (size + 31) / 32 * 32;
  void* p = std::aligned_alloc(32, rounded ? rounded : 32);
  if (!p) ThrowRuntimeError(kVellorRuntimeOutOfMemoryErr);
  std::lock_guard<std::mutex> lock(mutex_);
  // Until emplace_back succeeds nothing owns p, and growing the vector can throw.
  try {
    blocks_.emplace_back(p);
  } catch (...) {
    std::free(p);
    throw;
  }
  bytes_ += rounded;
  return p;
}

Bitmap* BitmapCache::AllocateBitmap(BitmapStore& store, const IntRect& rect) {
  const int64_t w = int64_t{rect.x1} - rect.x0, h = int64_t{rect.y1} - rect.y0;
  if (w > kMaxBitmapSide || h > kMaxBitmapSide || (w > 0 && h > 0 && w * h > kMaxBitmapArea))
    ThrowRuntimeError(kVellorRuntimeLimitErr, "glyph bitmap too large");
  // An empty or inverted rectangle gets room for the header alone here, whereas Bitmap::Init
  // throws on an inverted one.
  const size_t area = (w > 0 && h > 0) ? static_cast<size_t>(w * h) : 0;
  return static_cast<Bitmap*>(store.Allocate(Bitmap::kHeaderSize + area));
}

uint64_t BitmapCache::NextSerial() {
  // Relaxed order is enough because only the uniqueness of the number matters; no other data is
  // published through it.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

uint32_t BitmapCache::MemorySize() const { return static_cast<uint32_t>(sizeof(*this)) + glyph_bytes_; }

const Bitmap* BitmapCache::FindGlyph(const BitmapCacheKey& key) {
  std::lock_guard<std::mutex> lock(glyph_mutex_);
  auto it = glyphs_.find(key);
  // The pointer stays valid after the lock is released, because its block lives until the store is
  // destroyed. The caller must keep the cache alive meanwhile.
  return it == glyphs_.end() ? nullptr : it->second;
}

size_t BitmapCache::glyph_count() {
  std::lock_guard<std::mutex> lock(glyph_mutex_);
  return glyphs_.size();
}

void BitmapCache::BindEntry(const std::shared_ptr<kz4::cache_detail::cache_entry_base>& entry) {
  std::lock_guard<std::mutex> lock(glyph_mutex_);
  // A weak reference that was never set also counts as expired, so the first call binds. A strong
  // one would form a cycle, since the entry holds the cache.
  if (entry_.expired()) entry_ = entry;
}

const Bitmap* BitmapCache::GetOrRenderGlyph(const BitmapCacheKey& key, const std::shared_ptr<const Font>& program) {
  std::weak_ptr<kz4::cache_detail::cache_entry_base> entry;
  {
    std::lock_guard<std::mutex> lock(glyph_mutex_);
    auto it = glyphs_.find(key);
    if (it != glyphs_.end()) return it->second;
    entry = entry_;
  }
  // Rendering time goes to the entry's cost, also when rendering fails.
  const uint64_t t0 = kz4::cache_detail::cache_clock_ns();
  auto charge = [&] {
    // Yields null when the cache was never bound or its entry is gone; nothing is charged then.
    if (auto e = entry.lock()) {
      e->cost.fetch_add(static_cast<uint32_t>(kz4::cache_detail::cache_clock_ns() - t0));
      e->ReportSize();
    }
  };
  Bitmap* b;
  try {
    b = RenderGlyph(key, program, store_);
  } catch (...) {
    charge();
    throw;
  }
  const Bitmap* result;
  {
    std::lock_guard<std::mutex> lock(glyph_mutex_);
    // If another thread inserted the key first, emplace keeps that bitmap and every caller gets
    // the same pointer. This thread's copy stays in the store, uncounted in glyph_bytes_.
    auto [it, inserted] = glyphs_.emplace(key, b);
    if (inserted) glyph_bytes_ += b->total_size - Bitmap::kHeaderSize;
    result = it->second;
  }
  // Runs after the insertion, so the size reported includes the new bitmap, and after glyph_mutex_
  // is released.
  charge();
  return result;
}

bool BitmapCacheMatrix::operator<(const BitmapCacheMatrix& o) const {
  // Values are compared exactly: matrices differing in the last bit get separate caches, while 0
  // and -0 share one.
  return std::tie(m.a, m.b, m.c, m.d, m.e, m.f) < std::tie(o.m.a, o.m.b, o.m.c, o.m.d, o.m.e, o.m.f);
}

int64_t bitmap_cache_traits::size(const BitmapCache& cache) { return 4 + int64_t{cache.MemorySize()}; }

Font::~Font() = default;

void Font::GetGlyphOutline(GlyphPath&, Matrix&, uint32_t, const Matrix&) const {}

std::pair<int32_t, int32_t> Font::GetRasterScale(const Matrix&) const { return {1, 1}; }

std::pair<int32_t, int32_t> Font::OutlineRasterScale(const Matrix& m) {
  const float s = std::max(std::max(std::fabs(m.a), std::fabs(m.b)), std::max(std::fabs(m.c), std::fabs(m.d)));
  // Smaller scales get more phases: below 24 four, below 32 two, otherwise one. With a = d = 12
  // and b = c = 0 the answer is {4, 1}; with a = d = 0, b = 20 and c = -20 it is {1, 4}.
  const int32_t f = s < 24 ? 4 : (s < 32 ? 2 : 1);
  if (m.b == 0) return {f, 1};
  if (m.a == 0) return {1, f};
  return {1, 1};
}

uint32_t Font::MemorySize() const {
  return static_cast<uint32_t>(sizeof(*this)) + (store_ ? store_->GetMemorySize() : 0);
}

std::shared_ptr<BitmapCache> Font::GetBitmapCache(const Matrix& matrix) const {
  auto entry = caches_->GetOrCreateWith(BitmapCacheMatrix{matrix}, [this](const BitmapCacheMatrix& key) {
    return CreateBitmapCache(key.m, true);
  });
  BitmapCache* cache = entry->value();
  if (!cache) return nullptr;
  cache->BindEntry(entry);
  // The aliasing constructor points at the cache but counts references on the entry.
  return std::shared_ptr<BitmapCache>(entry, cache);
}

std::vector<uint8_t> ReadWholeStore(data_io::DataStore& store) {
  const uint64_t length = store.GetLength();
  if (length > kMaxFontFileSize) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "font file too large");
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(length));
  while (bytes.size() < length) {
    data_io::DataBlockRef block = store.GetBlock(bytes.size());
    // A missing or empty block ends the loop early, so the result can be shorter than GetLength.
    if (!block || block->empty()) break;
    const size_t take = std::min<size_t>(block->size, static_cast<size_t>(length - bytes.size()));
    bytes.insert(bytes.end(), block->data, block->data + take);
  }
  // The program reads its own copy from now on: the store's blocks would hold the font twice.
  store.DropCachedBlocks();
  return bytes;
}

namespace {
uint32_t Tag(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
}  // namespace

int32_t DetectFontProgramKind(const data_io::DataStoreRef& store) {
  // Only the head of the file and the sfnt table directory are read.
  // Blocks may hold the whole program (a memory store is one block): only the head is copied, in
  // steps of at least kStep bytes so that the table directory takes few block requests.
  constexpr size_t kStep = 1024;
  std::vector<uint8_t> head;
  // Grows head to at least n bytes and keeps what earlier calls read. On false, the bytes obtained
  // so far remain.
  auto need = [&](size_t n) -> bool {
    while (head.size() < n) {
      data_io::DataBlockRef block = store->GetBlock(head.size());
      if (!block || block->empty()) return false;
      const size_t take = std::min<size_t>(block->size, std::max(n - head.size(), kStep));
      head.insert(head.end(), block->data, block->data + take);
    }
    return true;
  };
  // An empty store is merely unknown, while one of 1 to 3 bytes throws.
  if (!need(1)) return kFontProgramUnknown;
  if (!need(4)) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "font file too short");
  const uint32_t tag = Tag(head.data());
  if (tag == 0x00010000u || tag == Tag(reinterpret_cast<const uint8_t*>("OTTO")) ||
      tag == Tag(reinterpret_cast<const uint8_t*>("typ1"))) {
    if (!need(6)) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "truncated table directory");
    const uint32_t tables = uint32_t{head[4]} << 8 | head[5];
    for (uint32_t i = 0; i < tables; ++i) {
      // Records of 16 bytes follow a 12-byte header, so the third (i = 2) starts at 44 and its tag
      // needs 48 bytes.
      const size_t at = 12 + size_t{i} * 16;
      if (!need(at + 4)) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "truncated table directory");
      if (std::memcmp(head.data() + at, "CFF ", 4) == 0) return kFontProgramCFF;
    }
    return kFontProgramTrueType;
  }
  if (tag == Tag(reinterpret_cast<const uint8_t*>("true"))) return kFontProgramTrueType;
  if (head[0] == 1) return kFontProgramCFF;
  // 14 bytes cover the longest signature compared below; shorter files go on to the two-byte test.
  if (need(14)) {
    const char* p = reinterpret_cast<const char*>(head.data());
    if (std::memcmp(p, "%!PS-AdobeFont", 14) == 0 || std::memcmp(p, "%!FontType1", 11) == 0 ||
        std::memcmp(p, "%!FontType 1", 12) == 0)
      return kFontProgramType1;
  }
  need(2);
  if (head.size() >= 2 && head[0] == 0x80 && head[1] == 0x01) return kFontProgramType1;
  return kFontProgramUnknown;
}

void CreateFontProgram(std::shared_ptr<Font>& out, int32_t kind, const data_io::DataStoreRef& store, bool preload) {
  // Cleared first, so an unknown kind also leaves the result empty.
  out.reset();
  if (preload) {
    uint64_t at = 0;
    for (;;) {
      data_io::DataBlockRef block = store->GetBlock(at);
      if (!block || block->empty()) break;
      at += block->size;
    }
  }
  try {
    switch (kind) {
      case kFontProgramCFF:
        out = std::make_shared<parsers::CFF>(store);
        break;
      case kFontProgramType1:
        out = std::make_shared<parsers::Type1>(store);
        break;
      case kFontProgramTrueType:
        out = std::make_shared<parsers::TrueType>(store);
        break;
      default:
        break;
    }
  } catch (const error& e) {
    // Running out of memory is swallowed only when preloading; other errors reach the caller.
    if (e.Is(kVellorRuntimeDomain, kVellorRuntimeCorruptDataErr) ||
        (preload && e.Is(kVellorRuntimeDomain, kVellorRuntimeOutOfMemoryErr))) {
      out.reset();
      return;
    }
    throw;
  }
}

}  // namespace velloria::fonts
