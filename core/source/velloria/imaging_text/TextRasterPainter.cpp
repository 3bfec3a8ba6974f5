#include "velloria/imaging_text/TextRasterPainter.h"

#include "velloria/gpu/GlyphTextureCache.h"
#include "velloria/gpu/gpuDrawState.h"
#include "velloria/gpu/gpuElements.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "velloria/imaging_text/DrawingGlyphCaches.h"
#include "velloria/imaging_text/GlyphKey.h"
#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

namespace {

struct Point {
  float x, y;
};

Point Apply(const Matrix& m, float x, float y) { return {m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f}; }

// Glyph origins beyond this many pixels from the device origin are never on a raster.
constexpr int64_t kFarAway = int64_t{1} << 30;

IntRect Unite(const IntRect& a, const IntRect& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return IntRect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

bool KeyLess(const GlyphJobSlot& a, const GlyphJobSlot& b) { return a.key < b.key; }

// dst[k] |= src[k] for k < n, eight bytes at a time (a glyph row is a few bytes to a few dozen),
// the rest in one step of four, two and one bytes each at most.
template <class T>
inline void OrWord(uint8_t* __restrict dst, const uint8_t* __restrict src) {
  T a, b;
  std::memcpy(&a, dst, sizeof(T));
  std::memcpy(&b, src, sizeof(T));
  a |= b;
  std::memcpy(dst, &a, sizeof(T));
}
inline void OrBytes(uint8_t* __restrict dst, const uint8_t* __restrict src, size_t n) {
  size_t k = 0;
  for (; k + 8 <= n; k += 8) OrWord<uint64_t>(dst + k, src + k);
  if (n & 4) OrWord<uint32_t>(dst + k, src + k), k += 4;
  if (n & 2) OrWord<uint16_t>(dst + k, src + k), k += 2;
  if (n & 1) dst[k] |= src[k];
}

// Sorted, duplicate-free keys of the run at the text matrix, in `slots` (emptied first).
void UniqueKeys(std::vector<GlyphJobSlot>& slots, std::span<const TextGlyph> run, const Matrix& text_matrix,
                std::pair<int32_t, int32_t> scale, const IntRect* clip) {
  slots.clear();
  slots.reserve(run.size());
  for (const TextGlyph& g : run) {
    const Point p = Apply(text_matrix, g.x, g.y);
    GlyphJobSlot slot;
    MakeBitmapCacheKey(slot.key, scale, g.glyph, p.x, p.y, clip);
    slots.push_back(slot);
  }
  std::sort(slots.begin(), slots.end(), KeyLess);
  slots.erase(std::unique(slots.begin(), slots.end(),
                          [](const GlyphJobSlot& a, const GlyphJobSlot& b) { return SameGlyphKey(a.key, b.key); }),
              slots.end());
}

// The thread's key vector, kept from run to run so that a run whose glyphs are all cached allocates
// nothing. A painter built while another is being built on the same thread (a Type 3 glyph showing
// text) finds it taken and uses a vector of its own.
thread_local std::vector<GlyphJobSlot> t_slots;

// Gives the slots of `into` the bitmaps of `from` (both sorted by key).
void MergeBitmaps(const std::vector<GlyphJobSlot>& from, std::vector<GlyphJobSlot>& into) {
  auto it = into.begin();
  for (const GlyphJobSlot& m : from) {
    it = std::lower_bound(it, into.end(), m, KeyLess);
    if (it != into.end() && SameGlyphKey(it->key, m.key)) it->bitmap = m.bitmap;
  }
}

// Renders the bitmaps of `slots` (sorted by key) and merges them into `into` (sorted by key).
void RenderInto(fonts::BitmapCache& cache, const std::shared_ptr<const fonts::Font>& font,
                std::vector<GlyphJobSlot>& slots, std::vector<GlyphJobSlot>& into) {
  if (slots.empty()) return;
  RenderGlyphJobs(cache, font, slots, font->AllowsParallelRasterization());
  MergeBitmaps(slots, into);
}

// How far the clip of a private key reaches from the glyph origin on its nearest side: of the keys
// of one glyph, the one reaching farthest is the least likely to have its bitmap cut.
int64_t ClipReach(const fonts::BitmapCacheKey& key) {
  const IntRect& b = key.bounds;
  return std::min(std::min(-int64_t{b.x0}, int64_t{b.x1}), std::min(-int64_t{b.y0}, int64_t{b.y1}));
}

// Looks every key up; renders the missing ones; returns those that were rendered. With the bitmaps
// of a private cache that no clip cut, a key whose clip holds one takes it; and of the missing keys
// of one glyph and phase (neighbours in key order) the one whose clip reaches farthest is rendered
// first, the others then taking its bitmap when it was not cut.
std::vector<GlyphJobSlot> FillSlots(fonts::BitmapCache& cache, const std::shared_ptr<const fonts::Font>& font,
                                    std::vector<GlyphJobSlot>& slots, PrivateGlyphCache* whole) {
  std::vector<GlyphJobSlot> missing, later;
  for (GlyphJobSlot& s : slots) {
    s.bitmap = cache.FindGlyph(s.key);
    if (!s.bitmap && whole) s.bitmap = whole->FindWhole(s.key);
    if (s.bitmap) continue;
    if (!whole || missing.empty() || missing.back().key.glyph != s.key.glyph ||
        missing.back().key.phase != s.key.phase) {
      missing.push_back(s);
    } else if (ClipReach(s.key) > ClipReach(missing.back().key)) {
      later.push_back(missing.back());
      missing.back() = s;
    } else {
      later.push_back(s);
    }
  }
  // One key per group, in key order; the others are put back in key order for the merge.
  std::sort(later.begin(), later.end(), KeyLess);
  RenderInto(cache, font, missing, slots);
  if (!whole) return missing;
  for (const GlyphJobSlot& m : missing) whole->NoteRendered(m.key, m.bitmap);
  if (later.empty()) return missing;
  std::vector<GlyphJobSlot> found, rest;
  for (GlyphJobSlot& s : later) {
    s.bitmap = whole->FindWhole(s.key);
    (s.bitmap ? found : rest).push_back(s);
  }
  MergeBitmaps(found, slots);
  RenderInto(cache, font, rest, slots);
  for (const GlyphJobSlot& m : rest) whole->NoteRendered(m.key, m.bitmap);
  missing.insert(missing.end(), rest.begin(), rest.end());
  return missing;
}

}  // namespace

std::vector<GlyphJobSlot> TextRasterPainter::CacheAllGlyphs(fonts::BitmapCache& cache,
                                                            const std::shared_ptr<const fonts::Font>& font,
                                                            std::span<const TextGlyph> run,
                                                            const Matrix& text_matrix, const IntRect* clip) {
  std::vector<GlyphJobSlot> slots;
  UniqueKeys(slots, run, text_matrix, cache.raster_scale(), clip);
  return FillSlots(cache, font, slots, nullptr);
}

std::shared_ptr<fonts::BitmapCache> TextRasterPainter::AcquireBitmapCache(const Matrix& m, bool& shared,
                                                                      std::shared_ptr<PrivateGlyphCache>& own,
                                                                      DrawingGlyphCaches*& drawing) {
  const float* bb = font_->GetFontBBox();
  float w = 0, h = 0;
  if (bb) {
    const float xs[2] = {bb[0], bb[2]}, ys[2] = {bb[1], bb[3]};
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (float x : xs) {
      for (float y : ys) {
        const Point p = Apply(Matrix{m.a, m.b, m.c, m.d, 0, 0}, x, y);
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
      }
    }
    w = x1 - x0;
    h = y1 - y0;
  }
  // Glyphs as large as the GPU glyph atlas are drawn one at a time (a NaN size is not).
  one_glyph_ = atlas_width_ > 0 && (w >= static_cast<float>(atlas_width_) || h >= static_cast<float>(atlas_height_));
  // A NaN size fails both tests and takes a private cache, which is never shared.
  shared = w < kPrivateCacheSize && h < kPrivateCacheSize;
  if (shared) return font_->GetBitmapCache(m);
  // On the GPU each painter keeps a cache of its own: the atlas strike is named after the cache.
  if (atlas_width_ > 0) return std::shared_ptr<fonts::BitmapCache>(font_->CreateBitmapCache(m, false));
  // On the CPU the painters of one drawing share their private caches (keys clipped to the same
  // region); outside a drawing the painter's cache is its own.
  drawing = DrawingGlyphCaches::Current();
  if (drawing) {
    own = drawing->Acquire(font_, m, region_.rect);
  } else if (std::shared_ptr<fonts::BitmapCache> made{font_->CreateBitmapCache(m, false)}) {
    own = std::make_shared<PrivateGlyphCache>();
    own->cache = std::move(made);
  }
  return own ? own->cache : nullptr;
}

TextRasterPainter::TextRasterPainter(TransientHeap& heap, const DeviceRegion& region,
                                     std::shared_ptr<const fonts::Font> font, const Matrix& text_matrix,
                                     const Matrix& cache_matrix, std::span<const TextGlyph> run,
                                     gpu::GlyphTextureCache* gpu_glyphs)
    : font_(std::move(font)), region_(region) {
  if (!font_) ThrowRuntimeError(kVellorRuntimeOperationErr, "text painter without a font");
  if (gpu_glyphs) {
    const gpu::TextureAtlas* atlas = gpu_glyphs->GetAtlas();
    atlas_width_ = std::max(1, atlas->width());
    atlas_height_ = std::max(1, atlas->height());
  }
  bool shared = true;
  std::shared_ptr<PrivateGlyphCache> own;
  DrawingGlyphCaches* drawing = nullptr;
  cache_ = AcquireBitmapCache(Matrix{cache_matrix.a, cache_matrix.b, cache_matrix.c, cache_matrix.d, 0, 0}, shared,
                              own, drawing);
  if (!cache_) ThrowRuntimeError(kVellorRuntimeOperationErr, "font program without bitmap cache");
  const std::pair<int32_t, int32_t> scale = cache_->raster_scale();
  // Keys of shared caches never carry a clip; a private cache renders only what the region shows,
  // except on the GPU, where whole bitmaps go into the atlas and only glyphs drawn one at a time
  // are cut to the region.
  const IntRect* clip = shared || (gpu_glyphs && !one_glyph_) ? nullptr : &region_.rect;

  std::vector<GlyphJobSlot> slots = std::move(t_slots);
  struct GiveBack {
    std::vector<GlyphJobSlot>& slots;
    ~GiveBack() {
      if (slots.capacity() > t_slots.capacity()) t_slots = std::move(slots);
    }
  } giveBack{slots};
  UniqueKeys(slots, run, text_matrix, scale, clip);
  rendered_ = FillSlots(*cache_, font_, slots, own.get()).size();
  if (drawing && own && rendered_ > 0) drawing->Charge(*own);
  CountDrawnGlyphs(run.size());

  RollbackMark mark(heap);
  records_ = NewArray<GlyphRecord>(heap, run.size());
  for (const TextGlyph& g : run) {
    const Point p = Apply(text_matrix, g.x, g.y);
    GlyphJobSlot probe;
    MakeBitmapCacheKey(probe.key, scale, g.glyph, p.x, p.y, clip);
    auto it = std::lower_bound(slots.begin(), slots.end(), probe, KeyLess);
    if (it == slots.end() || !SameGlyphKey(it->key, probe.key)) continue;
    const fonts::Bitmap* b = it->bitmap;
    if (!b || b->rect.Empty()) continue;
    const int64_t ix = GlyphPixelOrigin(p.x, scale.first), iy = GlyphPixelOrigin(p.y, scale.second);
    if (ix < -kFarAway || ix > kFarAway || iy < -kFarAway || iy > kFarAway) continue;
    const IntRect bounds{static_cast<int32_t>(b->rect.x0 + ix), static_cast<int32_t>(b->rect.y0 + iy),
                         static_cast<int32_t>(b->rect.x1 + ix), static_cast<int32_t>(b->rect.y1 + iy)};
    const IntRect visible = OverlapOrZero(bounds, region_.rect);
    if (visible.Empty()) continue;
    records_[record_count_++] = GlyphRecord{bounds, b};
    union_ = Unite(union_, visible);
  }

  // Output plane sets: 0 constant zero, 1 the row buffer over the union's columns.
  const int32_t width = union_.Empty() ? 0 : union_.x1 - union_.x0;
  row_buffer_ = NewArray<uint8_t>(heap, width > 0 ? static_cast<size_t>(width) : 1);
  mark.Keep();
  buffer_origin_ = IntRect{union_.x0, 0, union_.x1, 1};
  buffer_geo_ = PlaneGeometry{-1, 0, 0, 1, 0, 1};
  walkers_[0] = GenericRasterXWalker::FromPlane(ConstantZeroPlane());
  walkers_[1] = GenericRasterXWalker::FromPlane(PlaneRef{&buffer_origin_, &buffer_geo_, row_buffer_, 0});
  for (int i = 0; i < 2; ++i) sets_[i] = GraphicXWalker{&walkers_[i], nullptr, nullptr};
  plane_sets = sets_;
  plane_set_count = 2;
  bounds = union_;
  flags = 0;
  full_shape = full_alpha = 0;
  current_set = 0;
}

TextRasterPainter::~TextRasterPainter() = default;

void TextRasterPainter::CompositeClip(gpu::gpuDrawState* state, gpu::gpuPaint* paint) {
  if (!state || !paint || !state->glyphTextureCache) RefuseOnGpu("TextRasterPainter - no glyph texture cache");
  gpu::GlyphTextureCache& glyphs = *state->glyphTextureCache;
  // One strike per bitmap cache: its bitmaps are already placed on the device pixel grid. The
  // strike outlives the cache (a painter's own cache goes with the painter), so it is named by the
  // cache's serial: a later cache at the same address must not find this one's glyphs.
  gpu::GlyphStrikeKey key;
  const uint64_t serial = cache_->serial();
  key.font[0] = static_cast<uint32_t>(serial);
  key.font[1] = static_cast<uint32_t>(serial >> 32);
  std::fill(std::begin(key.matrix), std::end(key.matrix), 0.0f);
  gpu::GlyphStrike* strike = glyphs.GetStrike(key);
  std::vector<gpu::gpuQuad> quads;
  quads.reserve(record_count_);
  for (size_t i = 0; i < record_count_; ++i) {
    const GlyphRecord& r = records_[i];
    const fonts::Bitmap* b = r.bitmap;
    // A glyph drawn on its own leaves the atlas before the next one: its key needs to name it only
    // while it is there.
    if (!one_glyph_ && (b->explicit_bounds || b->glyph > 0xffffu || b->phase < 0 || b->phase > 0xffff))
      RefuseOnGpu("TextRasterPainter - glyph bitmap without a texture key");
    if (b->width() > 0x7fff || b->height() > 0x7fff) RefuseOnGpu("TextRasterPainter - glyph too large");
    const uint32_t glyphKey =
        one_glyph_ ? 0u : gpu::MakeGlyphKey(b->glyph, static_cast<uint32_t>(b->phase));
    const gpu::GlyphBounds gb{static_cast<int16_t>(0), static_cast<int16_t>(0), static_cast<int16_t>(b->width()),
                              static_cast<int16_t>(b->height())};
    const gpu::GlyphRecord* placed = strike->FindGlyph(glyphKey);
    if (!placed) placed = strike->AddGlyph(glyphKey, gb, b->coverage());
    if (!placed) {
      // The atlas is full: draw what was gathered, empty the atlas and try once more.
      if (!quads.empty()) state->AddQuads(quads.data(), quads.size(), gpu::kElementText, *paint);
      quads.clear();
      state->Flush();
      glyphs.ClearAndResize(b->width(), b->height());
      strike = glyphs.GetStrike(key);
      placed = strike->AddGlyph(glyphKey, gb, b->coverage());
      if (!placed) break;
    }
    gpu::TextureAtlas* atlas = glyphs.GetAtlas();
    const auto side_x = static_cast<float>(atlas->width()), side_y = static_cast<float>(atlas->height());
    gpu::gpuQuad q;
    q.SetCorners(static_cast<float>(r.bounds.x0), static_cast<float>(r.bounds.y0), static_cast<float>(r.bounds.x1),
                 static_cast<float>(r.bounds.y1));
    q.SetClipTexRect({placed->x / side_x, placed->y / side_y, (placed->x + b->width()) / side_x,
                      (placed->y + b->height()) / side_y});
    quads.push_back(q);
    if (one_glyph_) {
      // Drawn now, before the atlas is emptied for the next glyph.
      state->AddQuads(quads.data(), quads.size(), gpu::kElementText, *paint);
      quads.clear();
      state->Flush();
      glyphs.Clear();
      strike = glyphs.GetStrike(key);
    }
  }
  if (!quads.empty()) state->AddQuads(quads.data(), quads.size(), gpu::kElementText, *paint);
}

void TextRasterPainter::SetYImpl(int32_t y) {
  row_ = y;
  row_active_ = !union_.Empty() && y >= union_.y0 && y < union_.y1;
  current_set = 0;
  if (!row_active_) return;
  const int32_t ux0 = union_.x0, ux1 = union_.x1;
  std::memset(row_buffer_, 0, static_cast<size_t>(ux1 - ux0));
  for (size_t i = 0; i < record_count_; ++i) {
    const GlyphRecord& r = records_[i];
    if (y < r.bounds.y0 || y >= r.bounds.y1) continue;
    const int32_t x0 = std::max(r.bounds.x0, ux0), x1 = std::min(r.bounds.x1, ux1);
    if (x0 >= x1) continue;
    const int32_t bw = r.bitmap->width();
    const uint8_t* src = r.bitmap->coverage() + static_cast<size_t>(y - r.bounds.y0) * static_cast<size_t>(bw) +
                         (x0 - r.bounds.x0);
    OrBytes(row_buffer_ + (x0 - ux0), src, static_cast<size_t>(x1 - x0));
  }
}

bool TextRasterPainter::CoveredRuns(const IntRect& r, int32_t* runs) const {
  const size_t rows = r.Empty() ? 0 : static_cast<size_t>(r.y1 - r.y0);
  for (size_t i = 0; i < rows; ++i) {
    runs[2 * i] = INT32_MAX;
    runs[2 * i + 1] = INT32_MIN;
  }
  const IntRect limit = OverlapOrZero(r, union_);
  for (size_t g = 0; g < record_count_ && !limit.Empty(); ++g) {
    const IntRect b = OverlapOrZero(records_[g].bounds, limit);
    if (b.Empty()) continue;
    for (int32_t y = b.y0; y < b.y1; ++y) {
      int32_t* run = runs + 2 * static_cast<size_t>(y - r.y0);
      run[0] = std::min(run[0], b.x0);
      run[1] = std::max(run[1], b.x1);
    }
  }
  return true;
}

int32_t TextRasterPainter::SetXImpl(int32_t x0, int32_t x1) {
  if (!row_active_ || x0 >= union_.x1) {
    current_set = 0;
    return x1;
  }
  if (x0 < union_.x0) {
    current_set = 0;
    return std::min(x1, union_.x0);
  }
  current_set = 1;
  return std::min(x1, union_.x1);
}

}  // namespace velloria::imaging_model
