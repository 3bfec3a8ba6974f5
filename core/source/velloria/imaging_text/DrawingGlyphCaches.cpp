/*
 * Lets the text painters of one thread reuse private glyph caches while a scope object lives. The
 * scope publishes its set through a thread-local pointer, so nothing here takes a lock. A painter
 * gets a cache from Acquire, renders into it, then reports to Charge, which updates the byte total
 * and evicts by last use.
 */
#include "velloria/imaging_text/DrawingGlyphCaches.h"

#include <algorithm>

namespace velloria::imaging_model {

namespace {

thread_local DrawingGlyphCaches* t_drawing_caches = nullptr;

bool SameMatrix(const Matrix& a, const Matrix& b) { return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d; }

bool SameRect(const IntRect& a, const IntRect& b) {
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Glyph in the high half, phase in the low: glyph 5 at phase 258 gives 0x500000102. The cast stops
// a negative phase from sign-extending over the glyph.
uint64_t WholeKey(const fonts::BitmapCacheKey& key) {
  return (uint64_t{key.glyph} << 32) | static_cast<uint32_t>(key.phase);
}

// Bytes a remembered bitmap costs in the index, about.
constexpr size_t kWholeEntryBytes = 48;

}  // namespace

const fonts::Bitmap* PrivateGlyphCache::FindWhole(const fonts::BitmapCacheKey& key) const {
  if (!key.explicit_bounds || whole.empty()) return nullptr;
  const auto it = whole.find(WholeKey(key));
  if (it == whole.end()) return nullptr;
  const IntRect& r = it->second->rect;
  const IntRect& c = key.bounds;
  return r.x0 >= c.x0 && r.y0 >= c.y0 && r.x1 <= c.x1 && r.y1 <= c.y1 ? it->second : nullptr;
}

void PrivateGlyphCache::NoteRendered(const fonts::BitmapCacheKey& key, const fonts::Bitmap* bitmap) {
  // A side that reaches the clip may have been cut there; an empty bitmap may lie outside it.
  if (!bitmap) return;
  const IntRect& r = bitmap->rect;
  const IntRect& c = key.bounds;
  // Strict on every side: with clip columns 0 to 20, a bitmap over 1 to 10 can be kept, one over 0
  // to 10 cannot.
  if (!key.explicit_bounds || r.Empty() || !(r.x0 > c.x0 && r.y0 > c.y0 && r.x1 < c.x1 && r.y1 < c.y1)) return;
  whole.emplace(WholeKey(key), bitmap);
}

DrawingGlyphCaches* DrawingGlyphCaches::Current() noexcept { return t_drawing_caches; }

std::shared_ptr<PrivateGlyphCache> DrawingGlyphCaches::Acquire(const std::shared_ptr<const fonts::Font>& font,
                                                               const Matrix& matrix, const IntRect& clip) {
  for (Entry& e : entries_) {
    if (e.font == font && SameMatrix(e.matrix, matrix) && SameRect(e.clip, clip)) {
      e.used = ++clock_;
      return e.cache;
    }
  }
  std::shared_ptr<fonts::BitmapCache> made(font->CreateBitmapCache(matrix, false));
  if (!made) return nullptr;
  auto cache = std::make_shared<PrivateGlyphCache>();
  cache->cache = std::move(made);
  Entry e;
  e.font = font;
  e.matrix = matrix;
  e.clip = clip;
  e.cache = cache;
  e.used = ++clock_;
  entries_.push_back(std::move(e));
  Trim();
  return cache;
}

void DrawingGlyphCaches::Charge(const PrivateGlyphCache& cache) {
  for (Entry& e : entries_) {
    if (e.cache.get() != &cache) continue;
    const size_t now = cache.cache->MemorySize() + cache.whole.size() * kWholeEntryBytes;
    // Replaces the entry's old share instead of adding to it: a total of 5000 whose share grows
    // from 1000 to 1500 becomes 5500.
    bytes_ = bytes_ - e.bytes + now;
    e.bytes = now;
    break;
  }
  Trim();
}

// A cache above the byte limit goes even when it is the only entry; a painter holding its shared
// pointer can still use it.
void DrawingGlyphCaches::Trim() {
  while (!entries_.empty() && (bytes_ > kDrawingGlyphCacheBytes || entries_.size() > kDrawingGlyphCacheCount)) {
    auto oldest = std::min_element(entries_.begin(), entries_.end(),
                                   [](const Entry& a, const Entry& b) { return a.used < b.used; });
    bytes_ -= oldest->bytes;
    entries_.erase(oldest);
  }
}

DrawingGlyphCacheScope::DrawingGlyphCacheScope() {
  if (t_drawing_caches) return;
  caches_ = std::make_unique<DrawingGlyphCaches>();
  t_drawing_caches = caches_.get();
}

DrawingGlyphCacheScope::~DrawingGlyphCacheScope() {
  // A nested scope has null caches_ and leaves the outer pointer alone. The owner clears the
  // pointer before its member is destroyed, so Current does not return a dead set.
  if (caches_ && t_drawing_caches == caches_.get()) t_drawing_caches = nullptr;
}

}  // namespace velloria::imaging_model
