#include "velloria/imaging_model/CompositingRasterPainter.h"

#include <algorithm>
#include <cstring>

#include "velloria/imaging_model/Blitter.h"
#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

namespace {

// Both walkers lay their bytes out alike along a row (or both are absent); on the same row they
// address the same bytes. What is compared never changes from row to row.
bool SameLayout(const GenericRasterXWalker* a, const GenericRasterXWalker* b) {
  if (!a || !b) return a == b;
  const PlaneGeometry& ga = *a->geometry;
  const PlaneGeometry& gb = *b->geometry;
  return a->origin->x0 == b->origin->x0 && a->no_storage == b->no_storage && ga.channel_count == gb.channel_count &&
         ga.first_offset == gb.first_offset && ga.channel_step == gb.channel_step && ga.x_step == gb.x_step;
}
bool SameLayout(const GraphicXWalker& a, const GraphicXWalker& b) {
  return SameLayout(a.shape, b.shape) && SameLayout(a.alpha, b.alpha) && SameLayout(a.color, b.color);
}
inline const uint8_t* RowOf(const GenericRasterXWalker* w) { return w ? w->row : nullptr; }
inline bool SameRows(const GraphicXWalker& a, const GraphicXWalker& b) {
  return RowOf(a.shape) == RowOf(b.shape) && RowOf(a.alpha) == RowOf(b.alpha) && RowOf(a.color) == RowOf(b.color);
}

GenericRasterXWalker* MakeWalker(TransientHeap& heap, const PlaneRef* p) {
  return p ? NewRecord<GenericRasterXWalker>(heap, GenericRasterXWalker::FromPlane(*p)) : nullptr;
}

// One coverage byte per pixel, stored along the row.
bool CoverageBytes(const GenericRasterXWalker* w) {
  const PlaneGeometry& g = *w->geometry;
  return (g.channel_count == 1 || g.channel_count == -1) && g.x_step == 1;
}

// The number of leading zero bytes of k[0, n).
inline int32_t ZeroPrefix(const uint8_t* k, int32_t n) { return SkipZeros(k, 0, n); }

// A stretch of zero coverage at least this long ends a covered run: beyond it the clip keeps the
// backdrop without producing the source.
constexpr int32_t kCoverageGap = 32;

// The end of the covered stretch that starts at k[0] (not zero): the start of the first stretch of
// kCoverageGap zeros, or of zeros reaching n, else n.
int32_t CoveredStretch(const uint8_t* k, int32_t n) {
  int32_t i = 1;
  while (i < n) {
    if (k[i] != 0) {
      ++i;
      continue;
    }
    const int32_t end = i + ZeroPrefix(k + i, n - i);
    if (end == n || end - i >= kCoverageGap) return i;
    i = end;
  }
  return n;
}

// The pairs of planes of a set that share their bytes (a bit per pair: shape and colour, alpha and
// colour, shape and alpha). Only for such pairs does the choice of a producer compare rows.
uint32_t SharedPairs(const GraphicXWalker& s) {
  auto shared = [](const GenericRasterXWalker* a, const GenericRasterXWalker* b) {
    return a && b && a->data == b->data;
  };
  return static_cast<uint32_t>(shared(s.shape, s.color)) | static_cast<uint32_t>(shared(s.alpha, s.color)) << 1 |
         static_cast<uint32_t>(shared(s.shape, s.alpha)) << 2;
}

// Which of the pairs lie on one row: all that the choice of a producer reads that may change from
// row to row.
inline uint32_t RowBits(const GraphicXWalker& s, uint32_t pairs) {
  uint32_t bits = 0;
  if (pairs & 1) bits |= static_cast<uint32_t>(s.shape->row == s.color->row);
  if (pairs & 2) bits |= static_cast<uint32_t>(s.alpha->row == s.color->row) << 1;
  if (pairs & 4) bits |= static_cast<uint32_t>(s.shape->row == s.alpha->row) << 2;
  return bits;
}

}  // namespace

CompositingRasterPainter::CompositingRasterPainter(TransientHeap& heap, CompositingOp o, const PlaneTriple& out,
                                                   RasterPainter* const* in)
    : op(o) {
  const int32_t n = CompositingOperandCount(op);
  for (int32_t i = 0; i < n; ++i) {
    if (!in[i]) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "compositing: operand absent");
    operands[i] = in[i];
  }
  RollbackMark mark(heap);
  output.shape = MakeWalker(heap, out.shape);
  output.alpha = MakeWalker(heap, out.alpha);
  output.color = MakeWalker(heap, out.color);
  mark.Keep();
  plane_set_count = 1;
  plane_sets = &output;
  // One plane set, but filled only by SetXImpl: never static.
  flags = kPainterNoAttach;
}

inline int32_t CompositingRasterPainter::Produce(int32_t i, int32_t x0, int32_t e) {
  RasterPainter* p = operands[i];
  // A static painter's planes stand as they are over every run.
  if (p->flags & kPainterSingleSet) {
    sets_[i] = &p->plane_sets[0];
    return e;
  }
  const int32_t end = p->SetXImpl(x0, e);
  if (end <= x0 || end > e) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "compositing: operand run out of range");
  TakeSet(i);
  return end;
}

inline void CompositingRasterPainter::TakeSet(int32_t i) {
  const RasterPainter* p = operands[i];
  const int32_t k = p->current_set;
  if (k < 0 || k >= p->plane_set_count)
    ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "compositing: unknown plane set");
  sets_[i] = &p->plane_sets[k];
}

inline bool CompositingRasterPainter::OutputIsBackdrop() {
  const GraphicXWalker* b = sets_[1];
  if (b != layout_checked_) {
    layout_checked_ = b;
    same_layout_ = SameLayout(output, *b);
  }
  return same_layout_ && SameRows(output, *b);
}

int32_t CompositingRasterPainter::KeepBackdrop(int32_t end) {
  ++kept_backdrop_runs;
  current_set = 0;
  return end;
}

uint32_t CompositingRasterPainter::Rows(uint32_t pairs) const {
  uint32_t rows = RowBits(output, pairs & 7);
  for (int32_t i = 0; i < 3 && (pairs >> (3 * (i + 1))); ++i) {
    const int32_t shift = 3 * (i + 1);
    rows |= RowBits(*sets_[i], (pairs >> shift) & 7) << shift;
  }
  return rows;
}

CompositingProducer CompositingRasterPainter::Choose() {
  for (int32_t c = 0; c < choice_count_; ++c) {
    const Choice& k = choices_[c];
    if (k.sets[0] == sets_[0] && k.sets[1] == sets_[1] && k.sets[2] == sets_[2] && Rows(k.pairs) == k.rows)
      return k.kind;
  }
  const int32_t n = CompositingOperandCount(op);
  uint32_t pairs = SharedPairs(output);
  for (int32_t i = 0; i < n; ++i) pairs |= SharedPairs(*sets_[i]) << (3 * (i + 1));
  Choice& k = choices_[next_choice_];
  next_choice_ = (next_choice_ + 1) % kChoices;
  choice_count_ = std::min(choice_count_ + 1, kChoices);
  k = Choice{{sets_[0], sets_[1], sets_[2]}, pairs, Rows(pairs), ChooseCompositingProducer(op, output, sets_)};
  return k.kind;
}

int32_t CompositingRasterPainter::SetXImpl(int32_t x0, int32_t x1) {
  if (x0 >= x1) return x1;
  const int32_t n = CompositingOperandCount(op);
  // Each operand produces [x0, e) for a shrinking e; an earlier operand's longer run stays valid
  // over the shorter one.
  int32_t e;
  const bool kept = x0 == kept_next_ && x0 < kept_end_;
  if (kept) {
    sets_[0] = kept_set_;
    e = std::min(x1, kept_end_);
  } else {
    e = Produce(0, x0, x1);
  }
  kept_next_ = INT32_MIN;
  e = Produce(1, x0, e);
  if (op == CompositingOp::kClip) {
    // Where the clip has no coverage the result is the backdrop: when the output is the backdrop
    // itself nothing is written there, and the source is not produced there at all.
    const GenericRasterXWalker* k = sets_[0]->shape;
    if (k && !k->no_storage && OutputIsBackdrop()) {
      if (IsConstantZero(k->data)) return KeepBackdrop(e);
      // Cutting coverage rows into covered stretches pays where the source is produced run by run;
      // a static source is read as it stands, and the producers skip uncovered pixels themselves.
      if (CoverageBytes(k) && !(operands[2]->flags & kPainterSingleSet)) {
        const uint8_t* bytes = k->Pixel(x0);
        const int32_t zeros = ZeroPrefix(bytes, e - x0);
        const int32_t end = zeros > 0 ? x0 + zeros : x0 + CoveredStretch(bytes, e - x0);
        if (end < e && row_events_) {
          kept_next_ = end;
          kept_end_ = e;
          kept_set_ = sets_[0];
        }
        if (zeros > 0) return KeepBackdrop(end);
        e = end;
      }
    }
  }
  if (n == 3) {
    e = Produce(2, x0, e);
    // The source may share a painter with the others: their sets are read after its run.
    if (!kept && !(operands[0]->flags & kPainterSingleSet)) TakeSet(0);
    if (!(operands[1]->flags & kPainterSingleSet)) TakeSet(1);
  }
  const CompositingProducer kind = Choose();
  producers_used |= 1u << static_cast<uint32_t>(kind);
  RunCompositing(op, kind, output, sets_, x0, e);
  current_set = 0;
  return e;
}

void CompositingRasterPainter::Attach(BlitContext& context) {
  context.plane_walkers.PushBackGrowBy(this, 11);
  row_events_ = true;
  for (GenericRasterXWalker* w : {output.shape, output.alpha, output.color})
    if (w && w->geometry->row_stride != 0) context.raster_walkers.PushBackGrowBy(w, 11);
  for (RasterPainter* in : operands)
    if (in && !in->attached_context) {
      in->attached_context = &context;
      in->Attach(context);
    }
}

void CompositingRasterPainter::Detach() {
  row_events_ = false;
  kept_next_ = INT32_MIN;
  for (RasterPainter* in : operands)
    if (in && in->attached_context) {
      in->Detach();
      in->attached_context = nullptr;
    }
}

}  // namespace velloria::imaging_model
