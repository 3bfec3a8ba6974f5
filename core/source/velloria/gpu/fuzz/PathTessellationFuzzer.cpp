// Fuzz target: hostile ops and points (not-a-number, infinities, huge values, coincident points)
// through the path records (with a stroke style) and the Bezier tessellator's small-polygon and
// simple-path roads, the general fill under both fill rules (which may only give up with its own
// exception) and the thin stroker, with and without anti-aliasing, and through the shape sink.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "velloria/gpu/TessPath.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/BTessException.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/BezierTessellator.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/Shape.h"
#include "velloria/runtime/Error.h"

namespace {

// Counts the vertices it hands out and accepts a triangle only when its three corners lie below
// that count, so an index beyond the last vertex is answered with 0 instead of 1.
struct Sink final : BTESS::IBTessSink {
  int32_t vertices = 0;
  int32_t AddVertex(const BTESS::sTriangleVertex&) override { return vertices++; }
  int32_t AddTriangle(const BTESS::sTriangleVertex& a, const BTESS::sTriangleVertex& b,
                      const BTESS::sTriangleVertex& c) override {
    return a.index < vertices && b.index < vertices && c.index < vertices ? 1 : 0;
  }
  int32_t MoveTo(float, float) override { return 1; }
  int32_t LineTo(float, float) override { return 1; }
};

// The two arrays are borrowed and must outlive the Source; pts holds two floats for each of the n
// ops. A cubic spends three ops and three points, and a code other than move, line or cubic closes
// the figure.
struct Source final : BTESS::IBTessSource_T {
  const uint32_t* ops;
  const float* pts;
  uint32_t n;
  int32_t Play(BTESS::ICubicSink_T<float>& s) override {
    for (uint32_t i = 0; i < n; ++i) {
      const float* p = pts + 2 * static_cast<size_t>(i);
      int32_t r = 1;
      switch (ops[i]) {
        case gpu::TessPath::kOpMove: r = s.MoveTo(p[0], p[1]); break;
        case gpu::TessPath::kOpLine: r = s.LineTo(p[0], p[1]); break;
        case gpu::TessPath::kOpCubic:
          // A cubic cut short by the end of the data ends the play as a success: with n = 4 and i
          // = 2 only two points are left, and reading p[4] would run past the array.
          if (i + 2 >= n) return 1;
          r = s.CubicTo(p[0], p[1], p[2], p[3], p[4], p[5]);
          i += 2;
          break;
        default: r = s.Close(); break;
      }
      if (r != 1) return r;
    }
    return 1;
  }
  int32_t Count() override { return static_cast<int32_t>(n); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  float style[2];
  std::memcpy(style, data, sizeof style);
  data += 8;
  size -= 8;
  // Each point takes nine bytes, one for the op and eight for two floats, and a remainder is
  // dropped: 35 input bytes leave 27 after the style, so n is 3.
  const uint32_t n = static_cast<uint32_t>(size / 9);
  std::vector<uint32_t> ops(n);
  std::vector<float> pts(2 * static_cast<size_t>(n));
  for (uint32_t i = 0; i < n; ++i) {
    ops[i] = data[9 * i] & 7;  // unknown op codes too
    std::memcpy(&pts[2 * static_cast<size_t>(i)], data + 9 * i + 1, 8);
  }
  try {
    gpu::TessStrokeStyle* st = nullptr;
    const float dashes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // n % 13 stays within 0 to 12, so the dash count never exceeds the array above.
    gpu::TessPath::SetStrokeStyle(&st, style[0], 0, n % 13, dashes, n % 3, n % 3, (n / 3) % 3, style[1], 1, 0.75f);
    gpu::TessPath* path = nullptr;
    gpu::TessPath::SetPath(&path, n, pts.data(), ops.data(), n & 1, (n & 2) ? &st : nullptr, -1, false);
    if (path) gpu::TessPath::IsRectangle(*path);
    gpu::TessPath::DestroySlot(&path);
    gpu::TessPath::DestroyStyleSlot(&st);
  } catch (const velloria::error&) {
  }
  for (uint8_t options : {uint8_t{0}, uint8_t{BTESS::kBTessAntiAlias}}) {
    BTESS::CBezierTessellator tess;
    tess.SetOptions(0, options);
    Sink sink;
    tess.FillPolygon(pts.data(), n < 4 ? n : 4, sink);
    Source source;
    source.ops = ops.data();
    source.pts = pts.data();
    source.n = n;
    bool orientation;
    tess.FillSimplePath(source, sink, 0.01f, &orientation);
    // Only FillPath is guarded, and only against its own exception family; anything else thrown in
    // this loop leaves the function and ends the run.
    for (int32_t rule : {0, 1}) {
      try {
        tess.FillPath(source, sink, rule, 0.01f);
      } catch (const BTESS::BTessBaseException&) {
      }
    }
    tess.StrokeThinPath(source, sink, style[0], n % 3, (n / 3) % 3, style[1], 0);
  }
  {
    BTESS::CShape_T<float, 2> shape;
    BTESS::CShapeSink sink(shape, 0.01f);
    Source source;
    source.ops = ops.data();
    source.pts = pts.data();
    source.n = n;
    if (source.Play(sink) == 1) sink.Close();
    // Every ring closes.
    for (const auto* c : shape.contours()) {
      const BTESS::CSegment_T<float>* s = c->first;
      // The step limit ends the walk even when the next pointers never lead back to the first
      // segment.
      for (int32_t i = 0; s && i <= shape.segmentCount(); ++i) {
        s = s->next;
        if (s == c->first) break;
      }
    }
  }
  return 0;
}
