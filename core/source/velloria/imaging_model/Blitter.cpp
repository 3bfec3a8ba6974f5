#include "velloria/imaging_model/Blitter.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace velloria::imaging_model {

void RasterPainter::Attach(BlitContext& context) {
  if (!(flags & kPainterNoAttach)) context.plane_walkers.PushBackGrowBy(this, 11);
}

BlitContext::BlitContext(TransientHeap& heap, const PlaneTriple& d, ClipRegion* c, RasterPainter* p)
    : raster_walkers(&heap, 4), plane_walkers(&heap, 4), clip(c), painter(p) {
  auto make = [&](const PlaneRef* ref) -> GenericRasterXWalker* {
    if (!ref) return nullptr;
    auto* w = heap.New<GenericRasterXWalker>(GenericRasterXWalker::FromPlane(*ref));
    if (ref->geometry->row_stride != 0) raster_walkers.PushBackGrowBy(w, 11);
    return w;
  };
  dest.shape = make(d.shape);
  dest.alpha = make(d.alpha);
  dest.color = make(d.color);
  if (painter && !painter->attached_context) {
    painter->attached_context = this;
    painter->Attach(*this);
  }
}

BlitContext::~BlitContext() {
  if (painter && painter->attached_context == this) {
    painter->Detach();
    painter->attached_context = nullptr;
  }
}

namespace {

inline int32_t Channels(const PlaneGeometry& g) { return g.channel_count < 0 ? 1 : g.channel_count; }

// A source plane counts as "one" only when it is the constant-one plane, as "zero" when it is
// absent or the constant-zero plane, so that every dedicated blitter writes what the generic copy
// (which reads an absent plane as zero) writes.
inline bool IsOne(const GenericRasterXWalker* w) { return w && IsConstantOne(w->data); }
inline bool IsZero(const GenericRasterXWalker* w) { return !w || IsConstantZero(w->data); }

inline bool Geo(const GenericRasterXWalker* w, int32_t count, int32_t first, int32_t step, uint32_t xstep) {
  if (!w || w->no_storage) return false;
  const PlaneGeometry& g = *w->geometry;
  const int32_t c = g.channel_count < 0 ? 1 : g.channel_count;
  return c == count && g.first_offset == first && (count == 1 || g.channel_step == step) && g.x_step == xstep;
}

bool IsColorDest(const GraphicXWalker& d) {
  if (d.shape || !d.alpha || !d.color) return false;
  if (!Geo(d.alpha, 1, 3, 0, 4) || !Geo(d.color, 3, 2, -1, 4)) return false;
  return d.alpha->data == nullptr || d.color->data == d.alpha->data;
}

// A knockout group's pixels: BGR colour, alpha at byte 3 and shape at byte 4 of 5-byte pixels.
bool IsKnockoutGroupDest(const GraphicXWalker& d) {
  return d.shape && d.alpha && d.color && Geo(d.shape, 1, 4, 0, 5) && Geo(d.alpha, 1, 3, 0, 5) &&
         Geo(d.color, 3, 2, -1, 5) && d.shape->data == d.color->data && d.alpha->data == d.color->data;
}
// Absent (read as zero) or one byte for the whole run.
bool ConstantOrAbsent(const GenericRasterXWalker* w) { return !w || (!w->no_storage && w->geometry->x_step == 0); }

bool IsCoverageDest(const GraphicXWalker& d) {
  return d.shape && !d.alpha && !d.color && Geo(d.shape, 1, 0, 0, 1);
}

class NoOpSegmentBlitter final : public SegmentBlitter {
 public:
  void Blit(int32_t, int32_t) override {}
};

// Copies one plane's channels pixel by pixel; a missing source reads as zero.
class GenericSegmentBlitter final : public SegmentBlitter {
 public:
  GenericSegmentBlitter(const GraphicXWalker& d, const GraphicXWalker& s) : d_(d), s_(s) {}
  void Blit(int32_t x0, int32_t x1) override {
    Plane(d_.shape, s_.shape, x0, x1);
    Plane(d_.alpha, s_.alpha, x0, x1);
    Plane(d_.color, s_.color, x0, x1);
  }

 private:
  static void Plane(GenericRasterXWalker* d, GenericRasterXWalker* s, int32_t x0, int32_t x1) {
    if (!d || x0 >= x1) return;
    const PlaneGeometry& dg = *d->geometry;
    const int32_t n = Channels(dg);
    uint8_t* dp = d->Pixel(x0);
    if (!s) {
      for (int32_t x = x0; x < x1; ++x, dp += dg.x_step)
        for (int32_t k = 0; k < n; ++k) dp[k * dg.channel_step] = 0;
      return;
    }
    const PlaneGeometry& sg = *s->geometry;
    const uint8_t* sp = s->Pixel(x0);
    if (sg.x_step == 0 && n == 1 && dg.x_step == 1) {  // one byte replicated along the run
      std::memset(dp, *sp, static_cast<size_t>(x1 - x0));
      return;
    }
    if (n >= 16 && dg.channel_step == 1 && sg.channel_step == 1) {
      for (int32_t x = x0; x < x1; ++x, dp += dg.x_step, sp += sg.x_step) {
        if (dp + n <= sp || sp + n <= dp) {
          int32_t k = 0;
          for (; k + 16 <= n; k += 16) std::memcpy(dp + k, sp + k, 16);
          for (; k < n; ++k) dp[k] = sp[k];
        } else {
          for (int32_t k = 0; k < n; ++k) dp[k] = sp[k];
        }
      }
      return;
    }
    for (int32_t x = x0; x < x1; ++x, dp += dg.x_step, sp += sg.x_step)
      for (int32_t k = 0; k < n; ++k) dp[k * dg.channel_step] = sp[k * sg.channel_step];
  }
  GraphicXWalker d_, s_;
};

// Starts a knockout group's 5-byte pixels: constant shape and alpha, the colour from 4- or 5-byte
// BGR pixels (bytes 0 to 2 of each).
class KnockoutGroupFillBlitter final : public SegmentBlitter {
 public:
  KnockoutGroupFillBlitter(const GraphicXWalker& d, const GraphicXWalker& s) : d_(d), s_(s) {}
  void Blit(int32_t x0, int32_t x1) override {
    if (x0 >= x1) return;
    const uint8_t shape = s_.shape ? *s_.shape->Pixel(x0) : 0;
    const uint8_t alpha = s_.alpha ? *s_.alpha->Pixel(x0) : 0;
    const uint32_t step = s_.color->geometry->x_step;
    const uint8_t* sp = s_.color->Pixel(x0) - 2;
    uint8_t* dp = d_.color->Pixel(x0) - 2;
    size_t n = static_cast<size_t>(x1 - x0);
    if (std::endian::native == std::endian::little && step == 4 && (dp + 5 * n <= sp || sp + 4 * n <= dp)) {
      // Four-byte source pixels, apart from the destination: each pixel is one 8-byte store of
      // colour, alpha and shape, whose last three bytes the next pixel's store overwrites.
      const uint64_t tail = uint64_t{alpha} << 24 | uint64_t{shape} << 32;
      for (; n > 1; --n, dp += 5, sp += 4) {
        uint32_t v;
        std::memcpy(&v, sp, 4);
        const uint64_t w = (v & 0xFFFFFFu) | tail;
        std::memcpy(dp, &w, 8);
      }
      dp[4] = shape;
      dp[3] = alpha;
      dp[2] = sp[2];
      dp[1] = sp[1];
      dp[0] = sp[0];
      return;
    }
    if (step == 4 && (dp + 5 * n <= sp || sp + 4 * n <= dp)) {
      // Four-byte source pixels, apart from the destination: colour and alpha as one word.
      uint8_t word_alpha[4] = {0, 0, 0, alpha};
      uint32_t alpha_word, colour_mask;
      std::memcpy(&alpha_word, word_alpha, 4);
      const uint8_t mask_bytes[4] = {255, 255, 255, 0};
      std::memcpy(&colour_mask, mask_bytes, 4);
      for (size_t i = 0; i < n; ++i, dp += 5, sp += 4) {
        uint32_t v;
        std::memcpy(&v, sp, 4);
        v = (v & colour_mask) | alpha_word;
        std::memcpy(dp, &v, 4);
        dp[4] = shape;
      }
      return;
    }
    for (int32_t x = x0; x < x1; ++x, dp += 5, sp += step) {
      dp[4] = shape;
      dp[3] = alpha;
      dp[2] = sp[2];
      dp[1] = sp[1];
      dp[0] = sp[0];
    }
  }

 private:
  GraphicXWalker d_, s_;
};

// The 4-byte colour destination (B, G, R, A per pixel).
template <SegmentBlitterKind K>
class ColorSegmentBlitter final : public SegmentBlitter {
 public:
  ColorSegmentBlitter(const GraphicXWalker& d, const GraphicXWalker& s) : d_(d), s_(s) {}
  void Blit(int32_t x0, int32_t x1) override {
    if (x0 >= x1) return;
    // The colour plane's component 0 sits at byte 2: the pixel starts two bytes before it.
    uint8_t* dp = d_.color->Pixel(x0) - 2;
    const int32_t n = x1 - x0;
    if constexpr (K == SegmentBlitterKind::kColorConstantOpaque || K == SegmentBlitterKind::kColorConstantClear) {
      const uint8_t* sp = s_.color->Pixel(x0) - 2;
      uint8_t px[4] = {sp[0], sp[1], sp[2],
                       static_cast<uint8_t>(K == SegmentBlitterKind::kColorConstantOpaque ? 255 : 0)};
      uint32_t word;
      std::memcpy(&word, px, 4);
      for (int32_t i = 0; i < n; ++i) std::memcpy(dp + 4 * i, &word, 4);
    } else if constexpr (K == SegmentBlitterKind::kColorPacked3) {
      const uint8_t* sp = s_.color->Pixel(x0);
      for (int32_t i = 0; i < n; ++i, dp += 4, sp += 3) {
        dp[2] = sp[0];
        dp[1] = sp[1];
        dp[0] = sp[2];
        dp[3] = 255;
      }
    } else if constexpr (K == SegmentBlitterKind::kColorPlanarOpaque) {
      const uint8_t* s0 = s_.color->Pixel(x0);
      const ptrdiff_t step = s_.color->geometry->channel_step;
      const uint8_t* s1 = s0 + step;
      const uint8_t* s2 = s1 + step;
      for (int32_t i = 0; i < n; ++i, dp += 4) {
        dp[2] = s0[i];
        dp[1] = s1[i];
        dp[0] = s2[i];
        dp[3] = 255;
      }
    } else if constexpr (K == SegmentBlitterKind::kColorBgrOpaque || K == SegmentBlitterKind::kColorBgrClear) {
      const uint8_t* sp = s_.color->Pixel(x0) - 2;
      const uint8_t a = K == SegmentBlitterKind::kColorBgrOpaque ? 255 : 0;
      for (int32_t i = 0; i < n; ++i, dp += 4, sp += 4) {
        dp[0] = sp[0];
        dp[1] = sp[1];
        dp[2] = sp[2];
        dp[3] = a;
      }
    } else {
      static_assert(K == SegmentBlitterKind::kColorBgraCopy);
      const uint8_t* sp = s_.color->Pixel(x0) - 2;
      std::memmove(dp, sp, static_cast<size_t>(n) * 4);
    }
  }

 private:
  GraphicXWalker d_, s_;
};

// The 1-byte coverage destination.
template <SegmentBlitterKind K>
class CoverageSegmentBlitter final : public SegmentBlitter {
 public:
  CoverageSegmentBlitter(const GraphicXWalker& d, const GraphicXWalker& s) : d_(d), s_(s) {}
  void Blit(int32_t x0, int32_t x1) override {
    if (x0 >= x1) return;
    uint8_t* dp = d_.shape->Pixel(x0);
    const size_t n = static_cast<size_t>(x1 - x0);
    if constexpr (K == SegmentBlitterKind::kCoverageZero) {
      std::memset(dp, 0, n);
    } else {
      const uint8_t* sp = s_.shape->Pixel(x0);
      if (dp + n <= sp || sp + n <= dp) {
        std::memcpy(dp, sp, n);
      } else {
        for (size_t i = 0; i < n; ++i) dp[i] = sp[i];  // overlapping: left to right
      }
    }
  }

 private:
  GraphicXWalker d_, s_;
};

uint8_t* BaseOf(const GenericRasterXWalker* w) { return w ? w->Base() : nullptr; }

}  // namespace

SegmentBlitterKind ChooseSegmentBlitter(const GraphicXWalker& d, const GraphicXWalker& s) {
  bool same = true;
  if (d.shape && (!s.shape || BaseOf(d.shape) != BaseOf(s.shape))) same = false;
  if (d.alpha && (!s.alpha || BaseOf(d.alpha) != BaseOf(s.alpha))) same = false;
  if (d.color && (!s.color || BaseOf(d.color) != BaseOf(s.color))) same = false;
  if (same) return SegmentBlitterKind::kNoOp;
  if (IsColorDest(d)) {
    // A colour destination has no shape plane, so the source's shape is never read.
    if (IsOne(s.alpha)) {
      if (Geo(s.color, 3, 2, -1, 0)) return SegmentBlitterKind::kColorConstantOpaque;
      if (Geo(s.color, 3, 0, 1, 3)) return SegmentBlitterKind::kColorPacked3;
      if (Geo(s.color, 3, 2, -1, 4)) return SegmentBlitterKind::kColorBgrOpaque;
      if (s.color && s.color->geometry && !s.color->no_storage && s.color->geometry->channel_count == 3 &&
          s.color->geometry->x_step == 1)
        return SegmentBlitterKind::kColorPlanarOpaque;
    }
    if (Geo(s.alpha, 1, 3, 0, 4) && Geo(s.color, 3, 2, -1, 4) && s.alpha->data == s.color->data)
      return SegmentBlitterKind::kColorBgraCopy;
    if (IsZero(s.shape) && IsZero(s.alpha)) {
      if (Geo(s.color, 3, 2, -1, 4)) return SegmentBlitterKind::kColorBgrClear;
      if (Geo(s.color, 3, 2, -1, 0)) return SegmentBlitterKind::kColorConstantClear;
    }
  }
  if (IsKnockoutGroupDest(d) && ConstantOrAbsent(s.shape) && ConstantOrAbsent(s.alpha) &&
      (Geo(s.color, 3, 2, -1, 4) || Geo(s.color, 3, 2, -1, 5)) && s.color->data != d.color->data)
    return SegmentBlitterKind::kKnockoutGroupFill;
  if (IsCoverageDest(d)) {
    if (Geo(s.shape, 1, 0, 0, 1)) return SegmentBlitterKind::kCoverageCopy;
    if (IsZero(s.shape)) return SegmentBlitterKind::kCoverageZero;
  }
  return SegmentBlitterKind::kGeneric;
}

SegmentBlitter* MakeSegmentBlitter(TransientHeap& heap, const GraphicXWalker& d, const GraphicXWalker& s,
                                   bool generic_only) {
  SegmentBlitterKind k = ChooseSegmentBlitter(d, s);
  if (generic_only && k != SegmentBlitterKind::kNoOp) k = SegmentBlitterKind::kGeneric;
  using K = SegmentBlitterKind;
  switch (k) {
    case K::kNoOp: return heap.New<NoOpSegmentBlitter>();
    case K::kColorConstantOpaque: return heap.New<ColorSegmentBlitter<K::kColorConstantOpaque>>(d, s);
    case K::kColorPacked3: return heap.New<ColorSegmentBlitter<K::kColorPacked3>>(d, s);
    case K::kColorBgrOpaque: return heap.New<ColorSegmentBlitter<K::kColorBgrOpaque>>(d, s);
    case K::kColorPlanarOpaque: return heap.New<ColorSegmentBlitter<K::kColorPlanarOpaque>>(d, s);
    case K::kColorBgraCopy: return heap.New<ColorSegmentBlitter<K::kColorBgraCopy>>(d, s);
    case K::kColorBgrClear: return heap.New<ColorSegmentBlitter<K::kColorBgrClear>>(d, s);
    case K::kColorConstantClear: return heap.New<ColorSegmentBlitter<K::kColorConstantClear>>(d, s);
    case K::kCoverageCopy: return heap.New<CoverageSegmentBlitter<K::kCoverageCopy>>(d, s);
    case K::kCoverageZero: return heap.New<CoverageSegmentBlitter<K::kCoverageZero>>(d, s);
    case K::kKnockoutGroupFill: return heap.New<KnockoutGroupFillBlitter>(d, s);
    case K::kGeneric: break;
  }
  return heap.New<GenericSegmentBlitter>(d, s);
}

Blitter::Blitter(TransientHeap& heap, BlitContext* ctx, bool generic_only) : context(ctx) {
  RasterPainter* p = ctx->painter;
  const int32_t n = p->plane_set_count;
  segment_blitters = NewArray<SegmentBlitter*>(heap, n > 0 ? static_cast<size_t>(n) : 1);
  for (int32_t i = 0; i < n; ++i)
    segment_blitters[i] = MakeSegmentBlitter(heap, ctx->dest, p->plane_sets[i], generic_only);
}

void Blitter::SetYImpl(int32_t y) {
  for (size_t i = 0; i < context->raster_walkers.size(); ++i) context->raster_walkers[i]->SetRow(y);
  for (size_t i = 0; i < context->plane_walkers.size(); ++i) context->plane_walkers[i]->SetYImpl(y);
  if (context->clip) context->clip->SetRow(y);
}

void Blitter::IncrementYImpl() {
  for (size_t i = 0; i < context->raster_walkers.size(); ++i) {
    GenericRasterXWalker* w = context->raster_walkers[i];
    w->row += w->geometry->row_stride;
  }
  for (size_t i = 0; i < context->plane_walkers.size(); ++i) context->plane_walkers[i]->IncrementYImpl();
  if (context->clip) context->clip->NextRow();
}

int32_t Blitter::SetXImpl(int32_t x0, int32_t x1) {
  if (ClipRegion* clip = context->clip) {
    x1 = clip->RunEnd(x0, x1);
    if (!clip->inside()) return x1;
  }
  RasterPainter* p = context->painter;
  const int32_t end = p->SetXImpl(x0, x1);
  if (p->plane_set_count > 0) segment_blitters[p->current_set]->Blit(x0, end);
  return end;
}

Blitter* MakeBlitter(TransientHeap& heap, const PlaneTriple& dest, ClipRegion* clip, RasterPainter* painter,
                     bool generic_only) {
  BlitContext* ctx = heap.New<BlitContext>(heap, dest, clip, painter);
  return heap.New<Blitter>(heap, ctx, generic_only);
}

void BlitPainter(const DeviceRegion& region, const PlaneTriple& dest, ClipRegion* clip, RasterPainter& painter,
                 TransientHeap& heap, bool generic_only) {
  IntRect r = region.rect;
  if (clip && clip->is_rectangle()) {
    const IntRect& c = clip->bounds();
    r.x0 = std::max(r.x0, c.x0);
    r.y0 = std::max(r.y0, c.y0);
    r.x1 = std::max(std::min(r.x1, c.x1), r.x0);
    r.y1 = std::max(std::min(r.y1, c.y1), r.y0);
    if (clip->empty()) r.y1 = r.y0;
    clip = nullptr;
  }
  TransientHeapMark scope(heap);
  Blitter* b = MakeBlitter(heap, dest, clip, &painter, generic_only);
  b->SetYImpl(r.y0);
  for (int32_t y = r.y0; y < r.y1; ++y) {
    int32_t x = r.x0;
    while (x < r.x1) x = b->SetXImpl(x, r.x1);
    b->IncrementYImpl();
  }
}

void BlitPainterRuns(int32_t y0, int32_t y1, const int32_t* runs, int32_t per_row, const PlaneTriple& dest,
                     ClipRegion* clip, RasterPainter& painter, TransientHeap& heap) {
  // A rectangular clip only narrows the runs.
  IntRect limit{INT32_MIN, y0, INT32_MAX, y1};
  if (clip && clip->is_rectangle()) {
    limit = clip->empty() ? IntRect{0, 0, 0, 0} : Overlap(limit, clip->bounds());
    clip = nullptr;
  }
  if (limit.Empty()) return;
  runs += 2 * static_cast<size_t>(per_row) * static_cast<size_t>(limit.y0 - y0);
  TransientHeapMark scope(heap);
  Blitter* b = MakeBlitter(heap, dest, clip, &painter);
  b->SetYImpl(limit.y0);
  for (int32_t y = limit.y0; y < limit.y1; ++y, runs += 2 * per_row) {
    for (int32_t k = 0; k < per_row; ++k) {
      int32_t x = std::max(runs[2 * k], limit.x0);
      const int32_t end = std::min(runs[2 * k + 1], limit.x1);
      while (x < end) x = b->SetXImpl(x, end);
    }
    b->IncrementYImpl();
  }
}

}  // namespace velloria::imaging_model
