#include "velloria/imaging_model/CompositingRasterPainter.h"

#include "velloria/imaging_model/Blitter.h"
#include "velloria/runtime/Error.h"

namespace velloria::imaging_model {

namespace {

// Both walkers address the same bytes on the current row (or both are absent).
bool SamePlane(const GenericRasterXWalker* a, const GenericRasterXWalker* b) {
  if (!a || !b) return a == b;
  const PlaneGeometry& ga = *a->geometry;
  const PlaneGeometry& gb = *b->geometry;
  return a->row == b->row && a->origin->x0 == b->origin->x0 && a->no_storage == b->no_storage &&
         ga.channel_count == gb.channel_count && ga.first_offset == gb.first_offset &&
         ga.channel_step == gb.channel_step && ga.x_step == gb.x_step;
}

GenericRasterXWalker* MakeWalker(TransientHeap& heap, const PlaneRef* p) {
  return p ? NewRecord<GenericRasterXWalker>(heap, GenericRasterXWalker::FromPlane(*p)) : nullptr;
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

int32_t CompositingRasterPainter::SetXImpl(int32_t x0, int32_t x1) {
  if (x0 >= x1) return x1;
  const int32_t n = CompositingOperandCount(op);
  int32_t e = x1;
  const GraphicXWalker* sets[3] = {};
  // Each operand produces [x0, e) for a shrinking e; an earlier operand's longer run stays valid
  // over the shorter one.
  for (int32_t i = 0; i < n; ++i) {
    RasterPainter* p = operands[i];
    const int32_t end = p->SetXImpl(x0, e);
    if (end <= x0 || end > e) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "compositing: operand run out of range");
    e = end;
  }
  for (int32_t i = 0; i < n; ++i) {
    const int32_t k = operands[i]->current_set;
    if (k < 0 || k >= operands[i]->plane_set_count)
      ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "compositing: unknown plane set");
    sets[i] = &operands[i]->plane_sets[k];
  }
  // A clip of zero keeps the backdrop: nothing to do when the output is the backdrop itself.
  const GenericRasterXWalker* k = sets[0]->shape;
  if (op == CompositingOp::kClip && k && !k->no_storage && IsConstantZero(k->data) &&
      SamePlane(output.shape, sets[1]->shape) && SamePlane(output.alpha, sets[1]->alpha) &&
      SamePlane(output.color, sets[1]->color)) {
    ++kept_backdrop_runs;
    current_set = 0;
    return e;
  }
  const CompositingProducer kind = ChooseCompositingProducer(op, output, sets);
  producers_used |= 1u << static_cast<uint32_t>(kind);
  RunCompositing(op, kind, output, sets, x0, e);
  current_set = 0;
  return e;
}

void CompositingRasterPainter::Attach(BlitContext& context) {
  for (GenericRasterXWalker* w : {output.shape, output.alpha, output.color})
    if (w && w->geometry->row_stride != 0) context.raster_walkers.PushBackGrowBy(w, 11);
  for (RasterPainter* in : operands)
    if (in && !in->attached_context) {
      in->attached_context = &context;
      in->Attach(context);
    }
}

void CompositingRasterPainter::Detach() {
  for (RasterPainter* in : operands)
    if (in && in->attached_context) {
      in->Detach();
      in->attached_context = nullptr;
    }
}

}  // namespace velloria::imaging_model
