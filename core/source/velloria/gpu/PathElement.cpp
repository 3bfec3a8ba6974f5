/*
 * Decides how a path is to be tessellated and then runs the tessellator on that decision.
 * PrepareTessellation combines the matrices, lets AnalyzePathForTessellation choose the flags,
 * style and width, and stores the result in an item. TessellateItem later turns the item's flags
 * into a kind and a paint kind. The item borrows the path slot, the style and the second matrix,
 * so these must outlive it.
 */
#include "velloria/gpu/PathElement.h"

#include <algorithm>

#include "velloria/gpu/gpuDrawState.h"
#include "velloria/gpu/gpuRenderContext.h"

namespace gpu {

namespace {
constexpr uint32_t kKindRectangleAxes = 7;
constexpr uint32_t kKindRectangleGeneral = 3;
constexpr uint32_t kKindFill = 2;
constexpr uint32_t kKindStroke = 4;
}  // namespace

int32_t IsAxisAlignedPolyline(uint32_t count, const float* points, const uint32_t* ops, const TessMatrix& m) {
  // Only a matrix that maps both axes onto axes keeps horizontal and vertical segments so: a
  // shear moves the image of one axis off it even when the other stays put.
  if (!((m.b == 0 && m.c == 0) || (m.a == 0 && m.d == 0))) return 0;
  if (count == 0 || ops[0] != TessPath::kOpMove) return 0;
  float px = points[0], py = points[1];
  for (uint32_t i = 1; i < count; ++i) {
    const float* p = points + 2 * static_cast<size_t>(i);
    switch (ops[i]) {
      case TessPath::kOpLine:
        if (p[0] != px && p[1] != py) return 0;
        break;
      case TessPath::kOpCubic:
        if (i + 2 >= count) return 0;
        // A cubic passes only as a straight line in disguise: its first control point lies on its
        // start and its second on its end.
        if (p[0] != px || p[1] != py || p[2] != p[4] || p[3] != p[5]) return 0;
        if (p[4] != px && p[5] != py) return 0;
        i += 2;
        p += 4;
        break;
      default:
        break;
    }
    px = p[0];
    py = p[1];
  }
  return 1;
}

uint32_t AnalyzePathForTessellation(const TessPath& path, const TessMatrix& matrix, const TessStrokeStyle** style,
                                    float* lineWidth) {
  const float* points = path.points;
  const uint32_t* ops = path.ops;
  const uint32_t count = path.count;
  uint32_t flags = 0;
  if (!*style) {
    bool line = false;
    if (count > 1 && ops[0] == TessPath::kOpMove && ops[1] == TessPath::kOpLine) {
      // Steps back over trailing points that equal the first. Move (0, 0), line (5, 0), line (0,
      // 0), close at (0, 0) stops at 1 and is a line; a triangle stops at 2, and a path of one
      // repeated point at 0.
      uint32_t i = count - 1;
      while (i > 0 && points[2 * i] == points[0] && points[2 * i + 1] == points[1]) --i;
      line = i == 1;
    }
    if (!line) {
      if (count >= 4 && count <= 6 && TessPath::IsRectangle(const_cast<TessPath&>(path))) flags |= kAnalysisRectangle;
      return flags;
    }
    *style = TessStrokeStyle::DefaultHairline();
  }
  // -1 stands for a width not yet known, as when a fill has just been given the hairline style. A
  // fill that stays a fill keeps -1.
  if (*lineWidth == -1.0f) *lineWidth = (*style)->lineWidth;
  if (IsAxisAlignedPolyline(count, points, ops, matrix)) flags |= kAnalysisAxisAlignedPolyline;
  // Dashed strokes leave before the thin test, so they never get the thin flag, nor the
  // anti-aliasing that depends on it.
  if ((*style)->dashCount != 0) return flags;
  float larger, smaller;
  TessMatrix::GetScales(matrix, larger, smaller);
  // Thin means at most one device pixel under the larger scale: width 0.5 at scale 2 is thin, at
  // scale 3 it is not.
  if (*lineWidth * larger <= 1) flags |= kAnalysisThinStroke;
  return flags;
}

void PrepareTessellation(const TessMatrixRecord& record, TessPath* const* pathSlot, const TessMatrix& identity,
                         uint32_t fillFlags, GPUQueueTessellateItem& item) {
  const TessMatrix& element = record.matrix;
  TessMatrix combined;
  if (identity.type != 0 && element.type != 0) {
    TessMatrix::Concatenate(element, identity, combined, identity.type < element.type ? 1 : 0);
  } else {
    combined = identity.type != 0 ? identity : element;
  }
  const TessPath& path = **pathSlot;
  const TessStrokeStyle* style = path.style;
  float width = style ? style->lineWidth : -1.0f;
  uint32_t flags = AnalyzePathForTessellation(path, combined, &style, &width);
  // Bit 1 takes effect on thin strokes alone; otherwise bit 2 is looked at. With both bits set, a
  // thin stroke gets thin anti-aliasing and anything else the fill flag.
  if ((fillFlags & 1) && (flags & kAnalysisThinStroke)) flags |= kAnalysisThinAntiAlias;
  else if (fillFlags & 2) flags |= kAnalysisFillFlag1;
  item.flags = flags;
  item.pathSlot = pathSlot;
  item.secondMatrix = record.hasSecond ? &record.second : nullptr;
  item.matrix = combined;
  item.strokeStyle = style;
  item.lineWidth = width;
}

void TessellateItem(const TessMatrixRecord& record, const GPUQueueTessellateItem& item) {
  Tessellator& tessellator = GetTessellator();
  // The tessellator is shared by later items, so it is reset on leaving, also when TessellatePath
  // throws.
  struct ResetAfter {
    Tessellator& t;
    ~ResetAfter() { t.Reset(); }
  } reset{tessellator};
  uint32_t kind = kKindFill;
  if (item.flags & kAnalysisRectangle)
    kind = item.matrix.type < TessMatrix::kGeneral ? kKindRectangleAxes : kKindRectangleGeneral;
  // 3 + 4 would equal the axis-aligned rectangle's 7. The sum stays unambiguous because the
  // analysis sets the rectangle flag only where there is no stroke style.
  if (item.strokeStyle) kind += kKindStroke;
  const int32_t paintKind = (item.flags & kAnalysisThinAntiAlias) ? 1 : ((item.flags & kAnalysisFillFlag1) ? 2 : 0);
  const TessPath& path = **item.pathSlot;
  TessOptions options;
  TessOptions::Init(options, &record, path.EvenOdd() ? 1 : 0, TessOptions::kDrawStateOptions, kind, nullptr, 0,
                    paintKind, item.flags);
  tessellator.TessellatePath(options, item, path.count, path.points, path.ops, item.strokeStyle);
}

void DrawPrewarmTriangle(gpuRenderContext* renderContext, float width, float height, gpuPaint& paint) {
  const float points[8] = {0, 0, width / 2, 0, 0, height / 2, 0, 0};
  const uint32_t ops[4] = {TessPath::kOpMove, TessPath::kOpLine, TessPath::kOpLine, TessPath::kOpClose};
  TessPath* path = nullptr;
  TessStrokeStyle* style = nullptr;
  TessPath::SetPath(&path, 4, points, ops, false, &style, -1.0f, false);
  // Frees the path and style slots on return, also when AddPath throws.
  struct Release {
    TessPath** path;
    TessStrokeStyle** style;
    ~Release() {
      TessPath::DestroySlot(path);
      TessPath::DestroyStyleSlot(style);
    }
  } release{&path, &style};
  TessMatrixRecord record;
  record.hasSecond = 1;
  renderContext->getDrawState()->AddPath(record, &path, 1, paint);
}

}  // namespace gpu
