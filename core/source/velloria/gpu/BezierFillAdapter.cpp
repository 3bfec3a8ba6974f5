/*
 * Fills a path by one of two routes and keeps the output of the one that succeeds. Fill stores the
 * path and the combined matrix, then TryBezier passes this object to the Bezier tessellator as
 * both source and sink: Play feeds it points, and the Add methods receive what it makes. Interior
 * points also go to seidel_, which FinishPolygon triangulates once the tessellator is done. Marks
 * taken before each attempt let a failed one be rewound before the next starts.
 */
#include "velloria/gpu/BezierFillAdapter.h"

#include <cmath>
#include <exception>
#include <new>
#include <vector>

#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/runtime/Error.h"
#include "velloria/gpu/ShapesTessellator.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/BTessException.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/BezierHelper.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/BezierTessellator.h"

namespace gpu {

namespace {

using Adapter = CBezierTessellator<Tessellator, Seidel>;

}  // namespace

// Keeps the caller's arrays by pointer, so they must stay alive until Fill returns.
void Adapter::SetPath(const TessMatrix& first, const TessMatrix& second, uint32_t opCount, const float* points,
                      const uint32_t* ops, const TessOptions& options) {
  options_ = options;
  if (first.type != TessMatrix::kIdentityType && second.type != TessMatrix::kIdentityType) {
    TessMatrix::Concatenate(first, second, matrix_, 0);
  } else {
    matrix_ = second.type != TessMatrix::kIdentityType ? second : first;
  }
  // A matrix whose entries are all within 1e-5 of identity is skipped, and the points pass through
  // unchanged.
  transform_ = matrix_.type != TessMatrix::kIdentityType &&
               (std::fabs(matrix_.a - 1) >= 1e-5f || std::fabs(matrix_.d - 1) >= 1e-5f || std::fabs(matrix_.b) >= 1e-5f ||
                std::fabs(matrix_.c) >= 1e-5f || std::fabs(matrix_.tx) >= 1e-5f || std::fabs(matrix_.ty) >= 1e-5f);
  opCount_ = opCount;
  points_ = points;
  ops_ = ops;
  polygonPoints_ = 0;
}

// Each op owns one point slot, so op 3 reads floats 6 and 7.
void Adapter::Point(uint32_t i, float& x, float& y) const {
  x = points_[2 * static_cast<size_t>(i)];
  y = points_[2 * static_cast<size_t>(i) + 1];
  if (transform_) TessMatrix::TransformPoint(matrix_, x, y, 1);
}

// Returns 0 as soon as the sink refuses a call, otherwise 1. Unknown ops are passed over.
int32_t Adapter::Play(BTESS::ICubicSink_T<float>& sink) {
  for (uint32_t i = 0; i < opCount_; ++i) {
    float x, y;
    switch (ops_[i]) {
      case TessPath::kOpMove:
        Point(i, x, y);
        if (!sink.MoveTo(x, y)) return 0;
        break;
      case TessPath::kOpLine:
        Point(i, x, y);
        if (!sink.LineTo(x, y)) return 0;
        break;
      case TessPath::kOpCubic: {
        if (i + 2 >= opCount_) return 1;  // a cubic cut short by the end of the path
        float c[6];
        for (uint32_t k = 0; k < 3; ++k) Point(i + k, c[2 * k], c[2 * k + 1]);
        if (sink.CubicTo(c[0], c[1], c[2], c[3], c[4], c[5]) != 1) return 0;
        // A cubic fills three op slots; the loop's own increment takes the third.
        i += 2;
        break;
      }
      case TessPath::kOpClose:
        if (sink.Close() != 1) return 0;
        break;
      default:
        break;
    }
  }
  return 1;
}

// The position is pushed out by 1.2 times the offset: x = 10 with offsetX = 0.5 is written as
// 10.6.
int32_t Adapter::AddVertex(const BTESS::sTriangleVertex& v) {
  const uint32_t index = output_.AddVertex(v.x + 1.2f * v.offsetX, v.y + 1.2f * v.offsetY);
  output_.AddAttributePair(v.aaU, v.aaV);
  return static_cast<int32_t>(index);
}

int32_t Adapter::AddTriangle(const BTESS::sTriangleVertex& a, const BTESS::sTriangleVertex& b,
                             const BTESS::sTriangleVertex& c) {
  // All three indexes are checked before the first is written, so a refusal leaves no partial
  // triangle.
  for (const auto* v : {&a, &b, &c}) {
    if (v->index < 0 || static_cast<uint32_t>(v->index) >= output_.vertexCount()) return 0;
  }
  output_.AddIndex(static_cast<uint32_t>(a.index));
  output_.AddIndex(static_cast<uint32_t>(b.index));
  output_.AddIndex(static_cast<uint32_t>(c.index));
  return 1;
}

// The point gets the same index in the output and in seidel_, so the triangulator can refer to
// vertices already written. The return value is the running count, starting at 1, not that index.
int32_t Adapter::AddPolygonPoint(float x, float y) {
  const uint32_t index = output_.AddVertex(x, y);
  output_.AddAttributePair(0, -20000.0f);
  seidel_.AddVertex(x, y, index);
  return static_cast<int32_t>(++polygonPoints_);
}

// The interior polygon the Bezier tessellator handed over is triangulated here.
bool Adapter::FinishPolygon() {
  if (polygonPoints_ == 0) return true;
  uint32_t triangles = 0;
  return seidel_.Triangulate(triangles, Seidel::kDetermine) == 1;
}

bool Adapter::TryBezier() {
  BTESS::CBezierTessellator& bezier = output_.BezierTessellator();
  uint8_t bits = 0;
  // The current bits are read back first, so that just the antialias bit is added.
  bezier.GetOptions(0, &bits);
  bezier.SetOptions(0, static_cast<uint8_t>(bits | BTESS::kBTessAntiAlias));
  seidel_.Clear();
  polygonPoints_ = 0;

  // Small polygons: at most four points joined by lines.
  if (opCount_ <= 6) {
    bool lines = true;
    for (uint32_t i = 1; i < opCount_; ++i) {
      const bool last = i + 1 == opCount_;
      if (!(ops_[i] == TessPath::kOpLine || (last && ops_[i] == TessPath::kOpClose))) lines = false;
    }
    // Drops the close and trailing repeats of the start point. A square given as a move, three
    // lines, a line back and a close has six ops, then five, then four points, which fit pts.
    uint32_t n = opCount_;
    if (n > 0 && ops_[n - 1] == TessPath::kOpClose) --n;
    while (n > 1 && points_[2 * (n - 1)] == points_[0] && points_[2 * (n - 1) + 1] == points_[1]) --n;
    if (lines && n <= 4) {
      const TessOutputMark mark = output_.Mark();
      float pts[8];
      for (uint32_t i = 0; i < n; ++i) Point(i, pts[2 * i], pts[2 * i + 1]);
      if (bezier.FillPolygon(pts, n, *this)) return true;
      output_.RewindTo(mark);
    }
  }
  const TessOutputMark mark = output_.Mark();
  // The refused polygon attempt also had this object as its sink, so points it collected must not
  // mix with the new ones.
  seidel_.Clear();
  polygonPoints_ = 0;
  // Triangulation waits for FillPath to succeed, when the interior points are complete.
  if (bezier.FillPath(*this, *this, options_.fillRule != 0 ? 1 : 0, 0.01f) && FinishPolygon()) return true;
  output_.RewindTo(mark);
  return false;
}

// Reads the untransformed points again, so the matrix has to be passed along.
bool Adapter::FillByScanline() {
  return output_.Shapes().FillPath(transform_ ? matrix_ : TessMatrix::kIdentity, opCount_, points_, ops_, options_) == 1;
}

void Adapter::Fill(const TessMatrix& first, const TessMatrix& second, uint32_t opCount, const float* points,
                   const uint32_t* ops, const TessOptions& options) {
  // Fewer than two ops draw nothing, and that is not an error.
  if (opCount < 2) return;
  SetPath(first, second, opCount, points, ops, options);
  const TessOutputMark start = output_.Mark();
  bool done = false;
  try {
    done = TryBezier();
  } catch (const std::bad_alloc&) {
    output_.RewindTo(start);
    velloria::ThrowRuntimeError(0);
  } catch (const BTESS::BTessBaseException&) {
    // The Bezier tessellator gave up on this path: the scanline fill takes it.
    output_.RewindTo(start);
  } catch (const std::exception&) {
    output_.RewindTo(start);
  } catch (...) {
    output_.RewindTo(start);  // engine errors (memory) are passed on
    throw;
  }
  if (done) return;
  if (FillByScanline()) return;
  output_.RewindTo(start);
  throw GLES2UnimplementedException("path fill: no tessellation route accepted the path");
}

}  // namespace gpu
