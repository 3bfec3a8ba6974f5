/*
 * Draws the elements of a display list into the current transparency group. A path or stroke is
 * reduced to a device region within the group and the clip, gets painters for shape, colour and
 * opacity, and goes through Composite. Painters live in the thread's transient heap, while clips
 * set by paths go to a heap of their own. The current group, clip and state are swapped by scopes
 * such as WithGroup, WithState and WithClip, so helpers act on whatever is current when they run.
 * Painted areas collect in elementRect_ until EndElement reports and clears them.
 */
#include "velloria/pdf/render/RenderConsumer.h"

#include <cfloat>
#include <cmath>

#include "velloria/content/DLEntry.h"
#include "velloria/content/PageDisplayList.h"
#include "velloria/imaging_model/Blitter.h"
#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"
#include "velloria/imaging_model/Stroker.h"
#include "velloria/imaging_model/SuperSamplingBezierRasterPainter.h"
#include "velloria/pdf/render/GlyphGeometry.h"
#include "velloria/pdf/render/RenderClip.h"
#include "velloria/pdf/render/RenderImage.h"
#include "velloria/pdf/render/RenderShading.h"
#include "velloria/pdf/render/RenderText.h"
#include "velloria/pdf/render/RenderTransparency.h"
#include "velloria/runtime/ContextLock.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::pdf::render {

using imaging_model::FastPixelBufferRasterPainter;
using imaging_model::FillPathRasterPainter;
using imaging_model::ThinStrokeRasterPainter;

namespace {

DeviceRegion RegionOf(const IntRect& r) { return DeviceRegion::FromRect(r); }

// The negated comparison also catches NaN, which becomes INT32_MIN; converting NaN or an
// out-of-range value to int would be undefined.
int32_t SaturateInt(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace

// Device box of the points, rounded outward and widened by `grow` pixels: x from 10.2 to 20.5 with
// grow 1 gives 9 to 22. Curve control points count as well, which is enough because a Bézier curve
// stays within their hull. Close records are passed over, as their coordinates are not part of the
// outline.
IntRect DeviceBoundsOfPath(const Matrix& m, PathRange path, int32_t grow) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const auto& p : path) {
    if (p.kind == imaging_model::kPathClose) continue;
    const double u = static_cast<double>(m.a) * p.x + static_cast<double>(m.c) * p.y + m.e;
    const double v = static_cast<double>(m.b) * p.x + static_cast<double>(m.d) * p.y + m.f;
    x0 = std::fmin(x0, u);
    y0 = std::fmin(y0, v);
    x1 = std::fmax(x1, u);
    y1 = std::fmax(y1, v);
  }
  // No usable point was found: the box is still inverted from its starting infinities.
  if (!(x0 <= x1) || !(y0 <= y1)) return IntRect{0, 0, 0, 0};
  return IntRect{SaturateInt(std::floor(x0) - grow), SaturateInt(std::floor(y0) - grow),
                 SaturateInt(std::ceil(x1) + grow), SaturateInt(std::ceil(y1) + grow)};
}

// Hands the unwidened path and its stroke parameters to the painter, so the region must be
// estimated from how far the stroke can reach rather than from an outline.
RasterPainter* MakeGpuStrokePainter(const DeviceRegion& area, PathRange path, const StrokeParams& params,
                                    const Matrix& matrix) {
  float smax = 0, smin = 0;
  imaging_model::stroker::SingularValues(matrix, smax, smin);
  // Half the width times the longest join or cap, scaled by the matrix's largest stretch. Width 4,
  // miter join with limit 10 and scale 2 give 0.5 * 4 * 10 * 2 = 40 pixels.
  const float reach = 0.5f * std::fabs(params.width) *
                      std::fmax(1.4143f, params.join == 0 ? std::fmax(1.0f, params.miter_limit) : 1.0f) * smax;
  // An infinite or NaN reach also becomes 1.0e6, which keeps the cast to int below in range.
  const float grow = std::isfinite(reach) ? std::fmin(reach, 1.0e6f) : 1.0e6f;
  // The cast drops the fraction of grow; the 2 added to it makes up for that and leaves a margin.
  const DeviceRegion region = DeviceRegion::FromRect(
      OverlapOrZero(area.rect, DeviceBoundsOfPath(matrix, path, 2 + static_cast<int32_t>(grow))));
  TransientHeap& heap = CurrentTransientHeap();
  return heap.New<FillPathRasterPainter>(heap, region, path, matrix, params);
}

// A null `measuring` turns measuring off. Its four values are copied, so the caller's array need
// not outlive the constructor.
RenderConsumer::RenderConsumer(RasterContext& context, store::Store* store, content::ContentRecord* record,
                               DisplayEventListenerBase* listener, const float* measuring)
    : GStateConsumer(store, context.gstateContext, record, context.caches), context_(&context), listener_(listener) {
  if (measuring) {
    measuring_ = true;
    for (int i = 0; i < 4; ++i) measuringRect_[i] = measuring[i];
  }
}

void RenderConsumer::ReportEvent(int32_t a, int32_t b, int32_t c) {
  if (listener_) listener_->ReportEvent(a, b, c);
}

void RenderConsumer::ReportElement(const IntRect&) {}

// piecePlacement_ skips the placement test, but hidden marked content is still left out.
bool RenderConsumer::ElementFilter() { return (piecePlacement_ || PlacementAllows()) && MarkedContentVisible(); }

// Carries the user clip back through the element's placement, so that it can be compared with the
// element's unplaced box. If a placement moves content by 100 in x under an identity CTM, a clip
// of 0 to 50 becomes -100 to -50: content at -80 lands at 20. False means that no such clip could
// be made.
bool RenderConsumer::PlacedUserClip(float (&out)[4]) const {
  const PlacedContentRange* p = ElementPlacement();
  const GState& st = *state_;
  if (!p || !st.invertible) return false;
  const float* c = st.userClip;
  for (int i = 0; i < 4; ++i)
    if (!std::isfinite(c[i]) || std::fabs(c[i]) >= 1e30f) return false;
  Matrix inversePlacement;
  if (!imaging_model::InvertMatrix(inversePlacement, p->matrix)) return false;
  const Matrix& ctm = st.ctm;
  Matrix m = inversePlacement;
  if (!(ctm.a == 1 && ctm.b == 0 && ctm.c == 0 && ctm.d == 1 && ctm.e == 0 && ctm.f == 0)) {
    Matrix inverseCtm;
    if (!imaging_model::InvertMatrix(inverseCtm, ctm)) ThrowRuntimeError(kVellorRuntimeCorruptDataErr, "singular CTM");
    // From user space through the CTM, back through the placement, then into user space again.
    // Under an identity CTM only the inverse placement is left.
    m = Concat(Concat(ctm, inversePlacement), inverseCtm);
  }
  float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
  // All four corners are mapped, because a rotation can make any of them an extreme.
  for (const float x : {c[0], c[2]})
    for (const float y : {c[1], c[3]}) {
      float u, v;
      MapPoint(m, x, y, u, v);
      x0 = std::fmin(x0, u), y0 = std::fmin(y0, v), x1 = std::fmax(x1, u), y1 = std::fmax(y1, v);
    }
  out[0] = x0, out[1] = y0, out[2] = x1, out[3] = y1;
  return true;
}

// The area an element can touch now: the group's bounds, cut to the clip if there is one.
DeviceRegion RenderConsumer::GroupRegion() const {
  IntRect r = context_->currentGroup->bounds().rect;
  if (context_->clip) r = OverlapOrZero(r, context_->clip->bounds());
  return RegionOf(r);
}

// Grows the element's rectangle to the union of its painted parts, such as the subpaths of a
// stroke. Parts outside the clip add nothing.
void RenderConsumer::AddElementRect(const IntRect& rect) {
  IntRect r = rect;
  if (context_->clip) r = OverlapOrZero(r, context_->clip->bounds());
  if (r.Empty()) return;
  if (elementRect_.Empty()) {
    elementRect_ = r;
  } else {
    elementRect_ = IntRect{std::min(elementRect_.x0, r.x0), std::min(elementRect_.y0, r.y0),
                           std::max(elementRect_.x1, r.x1), std::max(elementRect_.y1, r.y1)};
  }
}

void RenderConsumer::EndElement() {
  const IntRect r = elementRect_;
  // Cleared before the calls below, so the next element starts empty even if one of them throws.
  elementRect_ = IntRect{0, 0, 0, 0};
  ReportElement(r);
  ConsumeTimeSlice(10000);
}

// Maps the box through the CTM, cuts it to the measuring rectangle and joins it to the measured
// box. With a rectangle of 0, 0, 100, 100, a box mapped to x -20 to 50 and y 10 to 30 adds 0, 10,
// 50, 30.
void RenderConsumer::MeasureUserBox(float x0, float y0, float x1, float y1) {
  if (!measuring_) return;
  const Matrix& m = state_->ctm;
  float bx0 = INFINITY, by0 = INFINITY, bx1 = -INFINITY, by1 = -INFINITY;
  for (float x : {x0, x1})
    for (float y : {y0, y1}) {
      const float u = m.a * x + m.c * y + m.e;
      const float v = m.b * x + m.d * y + m.f;
      bx0 = std::fmin(bx0, u);
      by0 = std::fmin(by0, v);
      bx1 = std::fmax(bx1, u);
      by1 = std::fmax(by1, v);
    }
  bx0 = std::fmax(bx0, measuringRect_[0]);
  by0 = std::fmax(by0, measuringRect_[1]);
  bx1 = std::fmin(bx1, measuringRect_[2]);
  by1 = std::fmin(by1, measuringRect_[3]);
  // Boxes outside the measuring rectangle, or left without width or height, must not stretch the
  // union.
  if (!(bx0 < bx1 && by0 < by1)) return;
  if (!measuredAny_) {
    measured_[0] = bx0;
    measured_[1] = by0;
    measured_[2] = bx1;
    measured_[3] = by1;
    measuredAny_ = true;
    return;
  }
  measured_[0] = std::fmin(measured_[0], bx0);
  measured_[1] = std::fmin(measured_[1], by0);
  measured_[2] = std::fmax(measured_[2], bx1);
  measured_[3] = std::fmax(measured_[3], by1);
}

// --- state ---

int32_t RenderConsumer::SetFromExtGState(const content::ExtGStateSettings& s) {
  // Only entries the dictionary has are applied; the others keep their current value.
  RenderGState& st = *state_;
  if (s.hasLineWidth) st.lineWidth = s.lineWidth;
  if (s.hasLineCap) st.lineCap = s.lineCap;
  if (s.hasLineJoin) st.lineJoin = s.lineJoin;
  if (s.hasMiterLimit) st.miterLimit = s.miterLimit;
  if (s.hasDash) SetDash(std::span<const float>(s.dash, s.dashCount), s.dashPhase);
  if (s.hasAlphaIsShape) st.alphaIsShape = s.alphaIsShape;
  // Alphas outside [0, 1] (or not numbers) are clamped, so opacity bytes never wrap.
  auto clamp01 = [](float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; };
  if (s.hasFillAlpha) st.fillAlpha = clamp01(s.fillAlpha);
  if (s.hasStrokeAlpha) st.strokeAlpha = clamp01(s.strokeAlpha);
  // Modes outside 0 to 15 fall back to 0, Normal.
  if (s.hasBlendMode) st.blendMode = s.blendMode >= 0 && s.blendMode <= 15 ? s.blendMode : 0;
  if (s.hasRenderingIntent) st.renderingIntent = s.renderingIntent;
  if (s.hasFont) SetFontFromExtGState(*this, s);
  if (s.hasTextKnockout) st.textKnockout = s.textKnockout;
  if (s.hasStrokeOverprint) st.strokeOverprint = s.strokeOverprint;
  if (s.hasFillOverprint) st.fillOverprint = s.fillOverprint;
  if (s.hasSoftMask) SetSoftMaskFromExtGState(*this, s);
  return 0;
}

// --- paths ---

int32_t RenderConsumer::BeginPath(const float (&box)[4], int32_t stroke) {
  // The list's box of a path read back from the content can be one merged over several paths and
  // still growing while the list is built, so the bounds test is made on the points themselves.
  // A band plays lists built whole, whose boxes hold every path merged into them: there a path
  // whose box misses the band is passed over without its points being read again (it would draw
  // nothing). Not when a clip rule is carried to it, or when the drawing measures or places.
  if (!listComplete_ || !context_->bandPage || measuring_ || hasPlacements() || carriedClipRule_ != 2) return 1;
  // BoundsIntersect would reject a box with NaN, as its comparisons fail; such a path is read and
  // tested by its points instead.
  for (const float v : box)
    if (std::isnan(v)) return 1;
  return BoundsIntersect(box, stroke != 0) ? 1 : 0;
}

// Tests a user-space box against the clip in user space. A stroked box is first widened by the
// stroke's reach: width 2 with miter limit 10 adds 10 units on each side. Boxes that only touch
// the clip's edge do not count.
bool RenderConsumer::BoundsIntersect(const float (&box)[4], bool stroke) const {
  float x0 = box[0], y0 = box[1], x1 = box[2], y1 = box[3];
  if (stroke) {
    const float w = state_->lineWidth == 0.0f ? 0.0001f : std::fabs(state_->lineWidth);
    const float e = w * std::fmax(1.4143f, state_->miterLimit) * 0.5f;
    x0 -= e;
    y0 -= e;
    x1 += e;
    y1 += e;
  }
  // A box without area, or with NaN, is taken as outside. A filled horizontal line ends here.
  if (!(x0 < x1) || !(y0 < y1)) return false;
  if (hasPlacements()) {
    // A placed element lands elsewhere than its user space says: the clip is carried to it.
    float placed[4];
    // With no carried clip to compare against, the element is kept rather than lost.
    if (!PlacedUserClip(placed)) return true;
    if (!(placed[0] < placed[2]) || !(placed[1] < placed[3])) return false;
    return placed[0] < x1 && placed[2] > x0 && placed[1] < y1 && placed[3] > y0;
  }
  const float* c = state_->userClip;
  float widened[4];
  if (BandUserClip(widened)) c = widened;
  if (!(c[0] < c[2]) || !(c[1] < c[3])) return false;
  return c[0] < x1 && c[2] > x0 && c[1] < y1 && c[3] > y0;
}

bool RenderConsumer::BandUserClip(float (&out)[4]) const {
  // In a band of a page, an edge of the device clip that is the band's own edge (not the page's)
  // is moved out by a few pixels before it is mapped to user space: an element whose box ends on
  // that edge (in float arithmetic) still reaches the band's first or last row with its coverage,
  // as when the page is drawn whole. The painters clip to the band exactly.
  constexpr float kBandPathReach = 4.0f;
  const RasterContext& rc = *context_;
  const GState& st = *state_;
  const IntRect* page = rc.bandPage;
  if (!page || !st.invertible) return false;
  const IntRect& band = rc.band;
  float dc[4] = {st.deviceClip[0], st.deviceClip[1], st.deviceClip[2], st.deviceClip[3]};
  if (!(dc[0] < dc[2]) || !(dc[1] < dc[3])) return false;
  // For a band of rows 100 to 200 in a page of rows 0 to 800 and a device clip of 100 to 150, only
  // the top edge is the band's own; it moves to 96 and the bottom stays at 150.
  const bool top = dc[1] == float(band.y0) && band.y0 > page->y0;
  const bool bottom = dc[3] == float(band.y1) && band.y1 < page->y1;
  if (!top && !bottom) return false;
  // The widened edge stops at the page's: a band starting at row 2 is widened to row 0, not to -2.
  if (top) dc[1] = std::max(float(page->y0), dc[1] - kBandPathReach);
  if (bottom) dc[3] = std::min(float(page->y1), dc[3] + kBandPathReach);
  const Matrix& m = st.inverseDeviceMatrix;
  float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
  for (const float x : {dc[0], dc[2]})
    for (const float y : {dc[1], dc[3]}) {
      const float u = m.a * x + m.c * y + m.e;
      const float v = m.b * x + m.d * y + m.f;
      // As fmin and fmax (a NaN corner is passed over), inline: this runs for every path of a band.
      x0 = u < x0 ? u : x0;
      y0 = v < y0 ? v : y0;
      x1 = u > x1 ? u : x1;
      y1 = v > y1 ? v : y1;
    }
  out[0] = x0, out[1] = y0, out[2] = x1, out[3] = y1;
  return true;
}

// Paints the path, then clips with it, in that order, so the path's own painting is not cut by its
// clip. Rule 2 means no fill for fillRule and no clip for clipRule; 1 means even-odd.
int32_t RenderConsumer::PaintPath(content::DLReader& reader, int32_t, std::span<const content::PathPoint> points,
                                  int32_t stroke, int32_t fillRule, int32_t clipRule) {
  // The points are reinterpreted below as the imaging model's own type, so the two layouts must
  // stay the same.
  static_assert(sizeof(content::PathPoint) == sizeof(imaging_model::PathPoint));
  // A W left pending at the end of a form clips with the next path painted after it.
  const int32_t carried = TakeCarriedClipRule();
  // The path's own clip rule takes precedence over a carried one.
  if (clipRule == 2) clipRule = carried;
  if (points.empty() || !ElementFilter()) return 0;
  const PathRange path(reinterpret_cast<const imaging_model::PathPoint*>(points.data()), points.size());
  const bool paints = fillRule != 2 || stroke;
  float box[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const auto& p : points) {
    if (p.kind == content::kPathClose) continue;
    // As fmin and fmax (a NaN coordinate is passed over), inline.
    box[0] = p.x < box[0] ? p.x : box[0];
    box[1] = p.y < box[1] ? p.y : box[1];
    box[2] = p.x > box[2] ? p.x : box[2];
    box[3] = p.y > box[3] ? p.y : box[3];
  }
  const bool draw = BoundsIntersect(box, stroke != 0);
  // Measuring does not depend on `draw`: a path outside the clip is still measured. An inverted
  // box, from a path without usable points, is left out.
  if (paints && measuring_ && box[0] <= box[2] && box[1] <= box[3]) {
    float e = 0;
    if (stroke) {
      const float w = state_->lineWidth == 0.0f ? 0.0001f : std::fabs(state_->lineWidth);
      e = w * std::fmax(1.4143f, state_->miterLimit) * 0.5f;
    }
    MeasureUserBox(box[0] - e, box[1] - e, box[2] + e, box[3] + e);
  }
  if (draw && paints) FillAndStrokePath(path, stroke != 0, fillRule);
  if (paints) EndElement();
  // A path that misses the clip, or has no area, passes 0, and everything after it in the block is
  // clipped away.
  if (clipRule != 2) ClipToPath(reader, draw ? 1 : 0, path, clipRule);
  return 0;
}

void RenderConsumer::FillAndStrokePath(PathRange path, bool stroke, int32_t fillRule) {
  if (!stroke) {
    if (fillRule != 2) FillPath(path, fillRule == 1);
    return;
  }
  if (fillRule == 2) {
    StrokePath(path, false);
    return;
  }
  RasterContext& rc = *context_;
  RenderGState& st = *state_;
  TransparencyGroup* parent = rc.currentGroup;
  // In a knockout group the stroke replaces the fill beneath it, and a Normal stroke with alpha 1
  // is painted straight over it, so no child group is made.
  if (parent->knockout() || (st.blendMode == 0 && st.strokeAlpha == 1.0f)) {
    FillPath(path, fillRule == 1);
    StrokePath(path, false);
    return;
  }
  // Fill and stroke are one object: where both cover a pixel they must not add up. With equal
  // alphas and Normal they are painted opaque into an isolated group that receives the alpha,
  // soft mask and blend mode once; otherwise into a knockout group, each with its own.
  const bool isolated = st.blendMode == 0 && st.strokeAlpha == st.fillAlpha;
  TransientHeap& heap = CurrentTransientHeap();
  const DeviceRegion region = GroupRegion();
  if (region.rect.Empty()) return;
  TransparencyGroup* child = imaging_model::MakeElementGroup(heap, *parent, region, rc.clip, isolated, !isolated,
                                                             parent->color_space_ref());
  RenderGState copy(st);
  // CompositeChildGroup applies the alpha to the finished group. Left in the copy as well, an
  // alpha of 0.5 would act twice and give 0.25. Painting both parts at 0.5 without a group would
  // instead give 0.75 where they overlap.
  if (isolated) copy.ResetTransparency();
  WithGroup(child, [&] {
    WithState(copy, [&] {
      FillPath(path, fillRule == 1);
      StrokePath(path, false);
    });
  });
  // Runs after WithState has ended, so mode 0 reads the original state's alpha, soft mask and
  // blend mode. It takes the fill alpha, which equals the stroke alpha in that case.
  CompositeChildGroup(region, nullptr, parent, child, isolated ? 0 : 1);
}

// Mode 0 applies the current fill alpha, soft mask and blend mode to the whole child. Other modes
// add none of these, because the child's elements were painted with their own.
void RenderConsumer::CompositeChildGroup(const DeviceRegion& region, RasterPainter* mask, TransparencyGroup* parent,
                                         TransparencyGroup* child, int32_t mode) {
  // Nothing was drawn apart from the parent, so there is nothing to merge.
  if (child == parent) return;
  RasterPainter* opacity = nullptr;
  const Blender* blender = nullptr;
  if (mode == 0) {
    if (state_->blendMode != 0) ReportEvent(kEventBlendMode[0], kEventBlendMode[1], kEventBlendMode[2]);
    opacity = MakeOpacityPainter(false);
    blender = MakeBlender(*this, state_->blendMode);
  }
  // What was drawn into the child already went through the clip's coverage.
  parent->CompositeGroup(region, context_->clip, mask, opacity, child, blender);
  AddElementRect(region.rect);
}

// The region is narrowed twice, first to the path's device box and then to the shape painter's own
// bounds, before a colour is resolved. An empty region or a null colour ends the fill without
// painting.
void RenderConsumer::FillPath(PathRange path, bool evenOdd) {
  RenderGState& st = *state_;
  if (st.blendMode != 0) ReportEvent(kEventBlendMode[0], kEventBlendMode[1], kEventBlendMode[2]);
  TransientHeap& heap = CurrentTransientHeap();
  DeviceRegion region = RegionOf(OverlapOrZero(GroupRegion().rect, DeviceBoundsOfPath(DeviceMatrix(), path, 1)));
  if (region.rect.Empty()) return;
  RasterPainter* shape =
      heap.New<FillPathRasterPainter>(heap, nullptr, region, path, DeviceMatrix(), InverseDeviceMatrix(), evenOdd);
  region = RegionOf(OverlapOrZero(region.rect, shape->bounds));
  if (region.rect.Empty()) return;
  RasterPainter* colour = MakeColorPainter(false, false, region, shape);
  if (!colour) return;
  Composite(region, shape, MakeOpacityPainter(false), colour, MakeBlender(*this, st.blendMode));
  AddElementRect(region.rect);
}

void RenderConsumer::StrokePath(PathRange path, bool text) {
  const RenderGState& st = *state_;
  const bool pattern = GetColorSpace(true).kind == pdfcolor::kKindPattern;
  // Subpaths painted one by one would add up where they cross: two at alpha 0.5 would reach 0.75.
  // Such strokes, and pattern strokes, are made in one piece.
  if (pattern || st.strokeAlpha != 1.0f || st.blendMode != 0) {
    StrokeSubpath(path, text);
    return;
  }
  // Opaque strokes go subpath by subpath, so a long path never holds all its outline at once.
  size_t start = 0;
  // Runs up to i == size so that the last subpath is painted too. With moves at points 0 and 3 of
  // 5, the pieces are 0 to 2 and 3 to 4. An empty path skips the loop.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i].kind == imaging_model::kPathMove) {
      TransientHeapMark mark(CurrentTransientHeap());
      StrokeSubpath(path.subspan(start, i - start), text);
      start = i;
    }
  }
}

// Runs the stroker and picks a painter by the kind it returns: a thin line along the original
// path, a thin line along the computed centre lines, or a filled outline.
RasterPainter* RenderConsumer::MakeStrokePainter(const DeviceRegion& area, PathRange path) {
  TransientHeap& heap = CurrentTransientHeap();
  auto* params = imaging_model::NewRecord<StrokeParams>(heap, state_->MakeStrokeParams());
  // On the GPU the stroke is widened by the tessellator's strokers, not here.
  if (context_->currentGroup->IsAccelerated()) return MakeGpuStrokePainter(area, path, *params, DeviceMatrix());
  auto* stroke = heap.New<imaging_model::stroker::StrokeState>(heap, *params, area.rect, DeviceMatrix(), path);
  const int32_t kind = imaging_model::stroker::StrokePath(*stroke);
  // A view of the stroker's output, so it must be taken after StrokePath has run. The stroke state
  // is in the transient heap and has to stay there while the painter is in use.
  const PathRange outline(stroke->output.data(), stroke->output.size());
  // The painter walks only the rows and columns the stroke can reach.
  const DeviceRegion region = RegionOf(OverlapOrZero(
      area.rect, DeviceBoundsOfPath(DeviceMatrix(), kind == imaging_model::stroker::kStrokeHairline ? path : outline, 2)));
  switch (kind) {
    case imaging_model::stroker::kStrokeHairline:
      return heap.New<ThinStrokeRasterPainter>(heap, nullptr, region, path, DeviceMatrix(), InverseDeviceMatrix(),
                                               false);
    case imaging_model::stroker::kStrokeCentreLines:
      return heap.New<ThinStrokeRasterPainter>(heap, nullptr, region, outline, DeviceMatrix(), InverseDeviceMatrix(),
                                               false);
    default:
      // Filled nonzero, so parts of the outline that overlap in the same direction stay covered;
      // even-odd would cut holes there.
      return heap.New<FillPathRasterPainter>(heap, nullptr, region, outline, DeviceMatrix(), InverseDeviceMatrix(),
                                             false);
  }
}

void RenderConsumer::StrokeSubpath(PathRange path, bool text) {
  if (path.empty()) return;
  RenderGState& st = *state_;
  if (st.blendMode != 0) ReportEvent(kEventBlendMode[0], kEventBlendMode[1], kEventBlendMode[2]);
  DeviceRegion region = GroupRegion();
  if (region.rect.Empty()) return;
  RasterPainter* shape = MakeStrokePainter(region, path);
  // The painter's bounds are already cut to what the stroke can reach, so colour and opacity are
  // made only if some of it is visible.
  region = RegionOf(OverlapOrZero(region.rect, shape->bounds));
  if (region.rect.Empty()) return;
  RasterPainter* colour = MakeColorPainter(true, text, region, nullptr);
  if (!colour) return;
  Composite(region, shape, MakeOpacityPainter(true), colour, MakeBlender(*this, st.blendMode));
  AddElementRect(region.rect);
}

// --- clipping ---

void RenderConsumer::ClipToPath(content::DLReader&, int32_t begin, PathRange path, int32_t rule) {
  // The clip lasts until the enclosing q block (or list) ends: it is installed in place and the
  // scope restores the previous one, so a run of clips costs no stack.
  TransientHeap& heap = ClipHeap();
  RasterContext& rc = *context_;
  ClipState next = CurrentClip(rc);
  IntRect rect;
  if (!begin) {
    // The path lies outside the clip: everything after it in the block is clipped away.
    next = IntersectClipRect(heap, next, IntRect{0, 0, 0, 0});
  } else if (DeviceRectOfPath(DeviceMatrix(), path, rect)) {
    // A rectangle on the device axes needs no coverage mask, only a smaller region.
    next = IntersectClipRect(heap, next, rect);
  } else {
    next = IntersectClipPath(heap, next, path, DeviceMatrix(), InverseDeviceMatrix(), rule == 1);
  }
  InstallClip(next);
}

// Replaces the region, the mask and the state's device clip together, as the painters read the
// first two and the bounds tests the state. clip.region must not be null.
void RenderConsumer::InstallClip(const ClipState& clip) {
  context_->clip = clip.region;
  context_->clipMask = clip.mask;
  SetDeviceClip(*state_, clip.region->bounds());
}

// Made on first use. Clips stay in place while the thread's arena is rolled back, as StrokePath
// does after each subpath, so they cannot live in that arena.
TransientHeap& RenderConsumer::ClipHeap() {
  if (!clipHeap_) clipHeap_ = std::make_unique<TransientHeap>(16384, 4096);
  return *clipHeap_;
}

int32_t RenderConsumer::PlayGStateBlock(content::Range& range, content::DLReader& reader) {
  ClipScope([&] { GStateConsumer::PlayGStateBlock(range, reader); });
  return 0;
}

void RenderConsumer::ConsumeContent(document::PageDisplayList& list) {
  // Lists nest through forms. Each one sets the flag BeginPath relies on, and the outer list's
  // value is put back on a normal return and on an exception.
  const bool outer = listComplete_;
  listComplete_ = list.complete();
  try {
    ClipScope([&] { GStateConsumer::ConsumeContent(list); });
  } catch (...) {
    listComplete_ = outer;
    throw;
  }
  listComplete_ = outer;
}

// --- forms ---

void RenderConsumer::PlayNestedDisplayListWithPainter(document::PageDisplayList& list,
                                                      const store::Optional<store::Dictionary>& group,
                                                      const float (&bbox)[4]) {
  // The form's clip and what its playback puts in the arena are released together on return, after
  // WithClip has ended.
  TransientHeapMark mark(CurrentTransientHeap());
  TransientHeap& heap = CurrentTransientHeap();
  RasterContext& rc = *context_;
  ClipState next = CurrentClip(rc);
  // The form is clipped to its BBox: a whole-pixel rectangle under an axis-preserving matrix,
  // else the box's outline as a mask.
  const imaging_model::PathPoint box[5] = {{bbox[0], bbox[1], imaging_model::kPathMove},
                                           {bbox[2], bbox[1], imaging_model::kPathLine},
                                           {bbox[2], bbox[3], imaging_model::kPathLine},
                                           {bbox[0], bbox[3], imaging_model::kPathLine},
                                           {0, 0, imaging_model::kPathClose}};
  IntRect rect;
  const Matrix& m = DeviceMatrix();
  if (hasPlacements()) {
    // A placed form lands elsewhere than its BBox says: only the current clip applies.
  } else if (DeviceRectOfPath(m, PathRange(box, 5), rect)) {
    next = IntersectClipRect(heap, next, rect);
  } else if ((m.a == 0 && m.d == 0) || (m.b == 0 && m.c == 0)) {
    // An empty or degenerate box under an axis-preserving matrix clips everything away.
    next = IntersectClipRect(heap, next, IntRect{0, 0, 0, 0});
  } else {
    next = IntersectClipPath(heap, next, PathRange(box, 5), m, InverseDeviceMatrix(), false);
  }
  WithClip(next, [&] {
    // GroupRegion() and the mask are read inside WithClip, so they are already limited to the
    // BBox. False means the form was not drawn as a group, and it is then played straight into the
    // current one.
    if (group && PlayFormInTransparencyGroup(*this, list, *group, GroupRegion(), rc.clipMask)) return;
    ConsumeContent(list);
  });
  EndElement();
}

// --- the other elements ---

int32_t RenderConsumer::DoShading(const char* name) {
  if (!ElementFilter()) return 0;
  if (!DrawShading(*this, name)) ReportEvent(kEventShadingNotDrawn[0], kEventShadingNotDrawn[1], kEventShadingNotDrawn[2]);
  EndElement();
  return 0;
}

int32_t RenderConsumer::DoImageXObject(const char* name) {
  if (!ElementFilter()) return 0;
  // An image fills the unit square of user space. It is measured before drawing, so an unsupported
  // image counts too.
  MeasureUserBox(0, 0, 1, 1);
  try {
    render::DrawImageXObject(*this, name);
  } catch (const velloria::error& e) {
    // Only the unsupported error becomes an event and lets the page go on; other errors are passed
    // up.
    if (!e.Is(kVellorRuntimeDomain, kVellorRuntimeUnsupportedErr)) throw;
    ReportEvent(kEventUnsupportedImage[0], kEventUnsupportedImage[1], kEventUnsupportedImage[2]);
  }
  EndElement();
  return 0;
}

int32_t RenderConsumer::DrawInlineImage(const content::InlineImageDescription& description,
                                        content::InlineImagePipe& pipe) {
  if (!ElementFilter()) return 0;
  MeasureUserBox(0, 0, 1, 1);
  render::DrawInlineImage(*this, description, pipe);
  return 0;
}

int32_t RenderConsumer::SetFont(float size, const char* name) {
  SetFontFromResources(*this, size, name);
  return 0;
}

int32_t RenderConsumer::ShowText(const uint8_t* bytes, size_t length, content::TextBounds& bounds) {
  ShowTextString(*this, bytes, length, bounds);
  return 0;
}

int32_t RenderConsumer::ShowTextArray(content::TextArrayItem* const* items, size_t count,
                                      content::TextBounds& bounds) {
  ShowTextArrayItems(*this, items, count, bounds);
  return 0;
}

// Plays a text object into a knockout group when overlapping glyphs could show through each other,
// so that a later glyph replaces an earlier one. Opaque Normal text outside transparency takes the
// plain route, as does text with no visible region.
int32_t RenderConsumer::PlayTextObject(content::Range& range, content::DLReader& reader, bool transparency) {
  const RenderGState& st = *state_;
  const bool knockout =
      st.textKnockout && (transparency || st.blendMode != 0 || st.fillAlpha != 1.0f || st.strokeAlpha != 1.0f);
  RasterContext& rc = *context_;
  TransparencyGroup* parent = rc.currentGroup;
  const DeviceRegion region = knockout ? GroupRegion() : DeviceRegion{};
  if (!knockout || region.rect.Empty()) return GStateConsumer::PlayTextObject(range, reader, transparency);
  // A text object starts with identity text and line matrices.
  tm_ = tlm_ = Matrix{};
  BeginTextObject();
  TransparencyGroup* child = imaging_model::MakeElementGroup(CurrentTransientHeap(), *parent, region, rc.clip, false,
                                                             true, parent->color_space_ref());
  WithGroup(child, [&] { content::PlayDisplayListRange(range, *this, reader); });
  // Mode 1: the glyphs were painted with their own alpha and blend mode, which must not be applied
  // a second time.
  CompositeChildGroup(region, nullptr, parent, child, 1);
  // A clipping text object clips what follows it, outside the knockout group.
  EndTextObject(range, reader);
  return 0;
}

int32_t RenderConsumer::BeginTextObject() {
  render::BeginTextObject(*this);
  return 0;
}

int32_t RenderConsumer::EndTextObject(content::Range& range, content::DLReader& reader) {
  render::EndTextObject(*this, range, reader);
  return 0;
}

// --- device rectangles ---

namespace {

// Values beyond the int range stick to its ends: 3e9 becomes INT32_MAX.
int32_t Saturate(double v) {
  if (v <= -2147483648.0) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace

// Recognises a path that is a single rectangle parallel to the device axes and returns it in whole
// pixels, rounded outward: 10.3 to 20.2 becomes 10 to 21. When the result is false the caller has
// to clip in another way, and `out` may already have been written.
bool DeviceRectOfPath(const Matrix& m, PathRange path, IntRect& out) {
  // Only scaling, mirroring and quarter turns keep a rectangle's sides on the device axes.
  if (!((m.a == 0 && m.d == 0) || (m.b == 0 && m.c == 0))) return false;
  size_t first = 0, last = path.size();
  // A leading move followed by another move, trailing moves and one closing point.
  while (first + 1 < last && path[first].kind == imaging_model::kPathMove &&
         path[first + 1].kind == imaging_model::kPathMove)
    ++first;
  while (last > first && path[last - 1].kind == imaging_model::kPathMove) --last;
  if (last > first && path[last - 1].kind == imaging_model::kPathClose) --last;
  // A fifth point that draws back to the start adds no corner. The close record is removed first,
  // so a path with both is still recognised.
  if (last - first == 5 && path[last - 1].kind == imaging_model::kPathLine &&
      path[last - 1].x == path[first].x && path[last - 1].y == path[first].y)
    --last;
  if (last - first != 4) return false;
  const imaging_model::PathPoint* p = path.data() + first;
  if (p[0].kind != imaging_model::kPathMove) return false;
  for (int i = 1; i < 4; ++i)
    if (p[i].kind != imaging_model::kPathLine) return false;
  for (int i = 0; i < 4; ++i) {
    const auto& a = p[i];
    const auto& b = p[(i + 1) % 4];
    // Neighbouring corners must share x or y, which rules out slanted sides.
    if (a.x != b.x && a.y != b.y) return false;
  }
  // Opposite corners must differ in both x and y. This rejects flat shapes and paths that fold
  // back on themselves, such as (0,0), (5,0), (0,0), (5,0).
  if (p[0].x == p[2].x || p[0].y == p[2].y || p[1].x == p[3].x || p[1].y == p[3].y) return false;
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (int i = 0; i < 4; ++i) {
    const double u = static_cast<double>(m.a) * p[i].x + static_cast<double>(m.c) * p[i].y + m.e;
    const double v = static_cast<double>(m.b) * p[i].x + static_cast<double>(m.d) * p[i].y + m.f;
    x0 = std::fmin(x0, u);
    y0 = std::fmin(y0, v);
    x1 = std::fmax(x1, u);
    y1 = std::fmax(y1, v);
  }
  if (!(x0 <= x1) || !(y0 <= y1)) return false;
  out = IntRect{Saturate(std::floor(x0)), Saturate(std::floor(y0)), Saturate(std::ceil(x1)), Saturate(std::ceil(y1))};
  // A rectangle that saturates to nothing, far outside the int range, is not accepted.
  return out.x0 < out.x1 && out.y0 < out.y1;
}

}  // namespace velloria::pdf::render
