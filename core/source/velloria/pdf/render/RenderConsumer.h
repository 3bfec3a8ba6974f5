// The consumer that turns a display list into pixels: every painted element (a filled or stroked
// path, a glyph run, an image, a shading) becomes a shape painter, an opacity painter and a colour
// painter composited into the current group within the current clip.
#pragma once

#include <cstdint>
#include <memory>

#include "velloria/imaging_model/Path.h"
#include "velloria/pdf/render/GStateConsumer.h"
#include "velloria/pdf/render/RasterContext.h"
#include "velloria/pdf/render/RenderClip.h"
#include "velloria/pdf/render/RenderEvents.h"

namespace velloria::imaging_model {
class Blender;
}

namespace velloria::pdf::render {

using imaging_model::Blender;
using imaging_model::PathRange;

// Sets the state's device clip rectangle (zeros when empty) and recomputes its user clip bounds.
void SetDeviceClip(GState& state, const IntRect& bounds);

class RenderConsumer : public GStateConsumer {
 public:
  // `measuring`: when given, the union of what is painted inside this user-space rectangle of the
  // page is accumulated into measuredBounds().
  RenderConsumer(RasterContext& context, store::Store* store, content::ContentRecord* record,
                 DisplayEventListenerBase* listener, const float* measuring = nullptr);

  // Display-list operations.
  int32_t SetFromExtGState(const content::ExtGStateSettings& settings) override;
  // A q block and a whole list are clip scopes: a clip set inside lasts until the scope ends.
  int32_t PlayGStateBlock(content::Range& range, content::DLReader& reader) override;
  void ConsumeContent(document::PageDisplayList& list) override;
  int32_t BeginPath(const float (&box)[4], int32_t stroke) override;
  int32_t PaintPath(content::DLReader& reader, int32_t begin, std::span<const content::PathPoint> points,
                    int32_t stroke, int32_t fillRule, int32_t clipRule) override;
  int32_t DoImageXObject(const char* name) override;
  int32_t DrawInlineImage(const content::InlineImageDescription& description,
                          content::InlineImagePipe& pipe) override;
  int32_t DoShading(const char* name) override;
  int32_t SetFont(float size, const char* name) override;
  int32_t ShowText(const uint8_t* bytes, size_t length, content::TextBounds& bounds) override;
  int32_t ShowTextArray(content::TextArrayItem* const* items, size_t count, content::TextBounds& bounds) override;
  // With text knockout on and a text object that changes transparency (or starts transparent),
  // its glyphs go into a non-isolated knockout group, so overlapping glyphs do not add up.
  int32_t PlayTextObject(content::Range& range, content::DLReader& reader, bool transparency) override;
  int32_t BeginTextObject() override;
  int32_t EndTextObject(content::Range& range, content::DLReader& reader) override;
  void PlayNestedDisplayListWithPainter(document::PageDisplayList& list,
                                        const store::Optional<store::Dictionary>& group,
                                        const float (&bbox)[4]) override;
  void ReportEvent(int32_t a, int32_t b, int32_t c) override;
  // Called at the end of every painted element with the device rectangle painted since the last
  // call; the page-drawing consumer checks progress and cancellation here.
  virtual void ReportElement(const IntRect& rect);

  // Services for the element code (paths here; text, images, shadings in their own files).
  RasterContext& rasterContext() { return *context_; }
  DisplayEventListenerBase* listener() const { return listener_; }
  // False when the current element must not be drawn (outside the placements, optional content).
  bool ElementFilter();
  // The element's user-to-device matrix (with the current placement's matrix after the CTM) and
  // its inverse (null when singular, and whenever placements are given).
  const Matrix& DeviceMatrix() const {
    if (const PlacedContentRange* p = ElementPlacement()) {
      placedMatrix_ = PlacedDeviceMatrix(*p);
      return placedMatrix_;
    }
    return state_->deviceMatrix;
  }
  // The placement the current element is drawn with: the piece's while a piece of a text run is
  // drawn, else the current placement; null without placements or outside them.
  const PlacedContentRange* ElementPlacement() const {
    if (piecePlacement_) return piecePlacement_;
    return hasPlacements() ? CurrentPlacement() : nullptr;
  }
  // Runs `body` with `piece` as the placement of what it draws (a piece of a text run).
  template <class F>
  void WithPiecePlacement(const PlacedContentRange& piece, F&& body) {
    const PlacedContentRange* saved = piecePlacement_;
    piecePlacement_ = &piece;
    try {
      body();
    } catch (...) {
      piecePlacement_ = saved;
      throw;
    }
    piecePlacement_ = saved;
  }
  // `PlacementBoundsTest`'s clip: the user clip bounds carried into the placed element's user space
  // (CTM x inverse placement x inverse CTM), so that the clip stays where it is on the page while
  // the element moves. False when the element is drawn without a test: no placement, a state that
  // is not invertible, unbounded clip bounds or a singular placement matrix.
  bool PlacedUserClip(float (&out)[4]) const;
  const Matrix* InverseDeviceMatrix() const {
    return state_->invertible && !hasPlacements() ? &state_->inverseDeviceMatrix : nullptr;
  }
  // The region elements may paint: the current group's bounds within the clip.
  DeviceRegion GroupRegion() const;
  // `MakeColorPainter`: the colour of a side (text darkening not applied); null paints nothing.
  RasterPainter* MakeColorPainter(bool stroke, bool text, const DeviceRegion& region, RasterPainter* shape);
  // `MakeOpacityPainter`: the constant alpha of a side (times the soft mask when there is one).
  RasterPainter* MakeOpacityPainter(bool stroke);
  // Composites one element into the current group within the current clip.
  void Composite(const DeviceRegion& region, RasterPainter* shape, RasterPainter* opacity, RasterPainter* colour,
                 const Blender* blender);
  // The shape painter of a stroke of `path` with the state's line parameters.
  RasterPainter* MakeStrokePainter(const DeviceRegion& region, PathRange path);
  void AddElementRect(const IntRect& rect);
  void EndElement();
  // Grows the measured bounds by a user-space box (when measuring).
  void MeasureUserBox(float x0, float y0, float x1, float y1);
  const float* measuredBounds() const { return measured_; }

  void FillPath(PathRange path, bool evenOdd);
  void StrokePath(PathRange path, bool text);

  // The heap of the current clip scope (q block or list), where its clip regions and masks live
  // until it ends.
  TransientHeap& ClipHeap();
  // Installs `clip` (made in ClipHeap()) until the current q block or list ends, as W does.
  void InstallClip(const ClipState& clip);

  // Runs `body` with `group` as the current (and, when it followed, anchor) group.
  template <class F>
  void WithGroup(TransparencyGroup* group, F&& body) {
    RasterContext& rc = *context_;
    TransparencyGroup* savedCurrent = rc.currentGroup;
    TransparencyGroup* savedAnchor = rc.anchorGroup;
    if (rc.anchorGroup == rc.currentGroup) rc.anchorGroup = group;
    rc.currentGroup = group;
    try {
      body();
    } catch (...) {
      rc.currentGroup = savedCurrent;
      rc.anchorGroup = savedAnchor;
      throw;
    }
    rc.currentGroup = savedCurrent;
    rc.anchorGroup = savedAnchor;
  }

  // `CompositeChildGroup`: brings a finished child group back into its parent, within the clip.
  // Mode 0 applies the fill alpha, soft mask and blend mode of the state; mode 1 composites it as
  // it is. Nothing when the child is the parent.
  void CompositeChildGroup(const DeviceRegion& region, RasterPainter* mask, TransparencyGroup* parent,
                           TransparencyGroup* child, int32_t mode);

  // Runs `body` with `clip` installed in the raster context and the current state's device clip
  // rectangle following it (both restored after, also on errors).
  template <class F>
  void WithClip(const ClipState& clip, F&& body) {
    RasterContext& rc = *context_;
    const ClipState saved = CurrentClip(rc);
    RenderGState& st = *state_;
    float savedDevice[4];
    for (int i = 0; i < 4; ++i) savedDevice[i] = st.deviceClip[i];
    auto restore = [&] {
      rc.clip = saved.region;
      rc.clipMask = saved.mask;
      for (int i = 0; i < 4; ++i) st.deviceClip[i] = savedDevice[i];
      st.Recompute();
    };
    rc.clip = clip.region;
    rc.clipMask = clip.mask;
    SetDeviceClip(st, clip.region->bounds());
    try {
      body();
    } catch (...) {
      restore();
      throw;
    }
    restore();
  }

 protected:
  // The bounds test: the user-space box (grown by the stroke's reach) meets the clip bounds.
  bool BoundsIntersect(const float (&box)[4], bool stroke) const;
  // In a band of a page: the user-space clip with the band's own edges moved out (false when no
  // edge of the clip is the band's).
  bool BandUserClip(float (&out)[4]) const;
  void FillAndStrokePath(PathRange path, bool stroke, int32_t fillRule);
  void StrokeSubpath(PathRange path, bool text);
  void ClipToPath(content::DLReader& reader, int32_t begin, PathRange path, int32_t rule);

  // Runs `body` as a clip scope: the raster context's clip is restored after it, and what the
  // scope's clips allocated is released.
  template <class F>
  void ClipScope(F&& body) {
    RasterContext& rc = *context_;
    const ClipState saved = CurrentClip(rc);
    std::unique_ptr<TransientHeap> outer = std::move(clipHeap_);
    auto restore = [&] {
      rc.clip = saved.region;
      rc.clipMask = saved.mask;
      clipHeap_ = std::move(outer);
    };
    try {
      body();
    } catch (...) {
      restore();
      throw;
    }
    restore();
  }
  RasterContext* context_;
  mutable Matrix placedMatrix_;
  const PlacedContentRange* piecePlacement_ = nullptr;
  DisplayEventListenerBase* listener_;
  std::unique_ptr<TransientHeap> clipHeap_;
  IntRect elementRect_{0, 0, 0, 0};
  bool measuring_ = false;
  bool listComplete_ = false;  // the list playing was built whole before it began
  float measuringRect_[4] = {0, 0, 0, 0};
  float measured_[4] = {0, 0, 0, 0};
  bool measuredAny_ = false;
};

// `DeviceRectOfPath`: the integer device rectangle a path covers exactly, when it is an
// axis-aligned rectangle under an axis-preserving matrix.
// The device bounding box of a path's points (closing points excluded) grown by `grow` pixels.
IntRect DeviceBoundsOfPath(const Matrix& m, PathRange path, int32_t grow);

// The stroke painter of a page drawn on the GPU: `path` and `params` go to the GPU tessellator,
// whose strokers widen it, over the part of `area` the stroke can reach (the path's box grown by
// half the width, times the miter limit or the square cap's diagonal). Made in the transient heap.
RasterPainter* MakeGpuStrokePainter(const DeviceRegion& area, PathRange path, const StrokeParams& params,
                                    const Matrix& matrix);

bool DeviceRectOfPath(const Matrix& m, PathRange path, IntRect& out);

// `CreateConstantColorFromFloats`: a painter of one colour over any region (values clamped to
// 0..1, bytes floor(255 v)); 3 components take a 4-byte pixel.
RasterPainter* CreateConstantColorFromFloats(const float* values, int32_t count);
RasterPainter* CreateConstantColor(const uint8_t* bytes, int32_t count);

}  // namespace velloria::pdf::render
