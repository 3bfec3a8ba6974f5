/*
 * Turns a thin stroke into triangles, one path operation at a time. Stroke transforms the points
 * and hands lines, and curves by way of FlattenCubic and AddCurvePoint, to AddSegment. AddSegment
 * works one segment behind: it emits the vertices at the start of the new segment and the
 * triangles of the one before, because the join needs both directions. EndSubpath therefore has to
 * supply the last quadrilateral of an open subpath. The state between calls is the previous point,
 * direction, left edge and end vertices, and it is valid only while segmentDrawn_ is set.
 */
#include "velloria/gpu/HairlineStroker.h"

#include <algorithm>
#include <cmath>

#include "velloria/gpu/GLChecks.h"
#include "velloria/gpu/Tessellator.h"

namespace gpu {

namespace {
constexpr uint32_t kAxisAlignedPolyline = 0x40;
constexpr uint32_t kAdjustBits = 0x48;
}  // namespace

void HairlineStroker::Point(const TessMatrix& m, float& x, float& y) const {
  if (m.type != 0) TessMatrix::TransformPoint(m, x, y, 1);
  if (adjust_) Snap(x, y);
}

void HairlineStroker::Snap(float& x, float& y) const {
  // Fixed places inside the pixel (0.5 x 4/3 and 0.5 / 0.75), across the screen's long side.
  if (screenHeight_ > screenWidth_) {
    // On a portrait screen with a grid of 1, (10.2, 10.9) becomes (10.667, 10.5). Taking the floor
    // keeps negative coordinates in their own cell: y = -0.3 goes to -0.5.
    x = std::floor(x / grid_) * grid_ + 0.6666667f * grid_;
    y = std::floor(y / grid_) * grid_ + 0.5f * grid_;
  } else {
    x = std::floor(x / grid_) * grid_ + 0.5f * grid_;
    y = std::floor(y / grid_) * grid_ + 0.6666667f * grid_;
  }
}

void HairlineStroker::Stroke(const TessMatrix& matrix, uint32_t count, const float* points, const uint32_t* ops,
                             float width, uint32_t startCap, const TessOptions& options) {
  options_ = &options;
  attributes_ = options.thinAntiAlias != 0;
  // Either of two bits turns snapping on. One of them is the axis-aligned flag 0x40, so such
  // polylines are snapped as well as getting the narrower minimum below.
  adjust_ = (options.analysisFlags & kAdjustBits) != 0;
  projecting_ = startCap != 0;
  const float base = (options.analysisFlags & kAxisAlignedPolyline) ? 0.4f : 0.70710677f;
  // The negated test also catches NaN; negative and infinite widths become 0 too and get the
  // minimum width.
  if (!(width >= 0) || !std::isfinite(width)) width = 0;
  // Half the drawn width, with a floor: a width of 0.5 gives 0.7071 (0.4 when axis-aligned), a
  // width of 2 gives 1. Projected ends reach out by the same amount.
  half_ = extension_ = std::max(base, width * 0.5f);
  // Kept above zero so that edge vertices (negative) and centre vertices (positive) differ in sign
  // even at width 0.
  coverage_ = std::max(width, 0.0001f);
  grid_ = 1.0f;
  const ScreenSize screen = GetScreenSize();
  screenWidth_ = static_cast<float>(screen.width);
  screenHeight_ = static_cast<float>(screen.height);
  segmentDrawn_ = previousDegenerate_ = false;

  Vec start;
  uint32_t startIndex = 0;
  bool haveStart = false;
  for (uint32_t i = 0; i < count; ++i) {
    const float* p = points + 2 * static_cast<size_t>(i);
    switch (ops[i]) {
      case TessPath::kOpMove: {
        if (segmentDrawn_) EndSubpath(previous_.x, previous_.y);
        segmentDrawn_ = previousDegenerate_ = false;
        float x = p[0], y = p[1];
        Point(matrix, x, y);
        start = previous_ = {x, y};
        startIndex = i;
        haveStart = true;
        break;
      }
      case TessPath::kOpLine: {
        float x = p[0], y = p[1];
        Point(matrix, x, y);
        // A line to the current point is dropped, except as the first segment under a projecting
        // cap. There AddSegment assumes the direction (1, 0), and extending both ends gives a
        // square dot of side 2 * half_.
        if (x != previous_.x || y != previous_.y || (projecting_ && !segmentDrawn_)) AddSegment(x, y);
        break;
      }
      case TessPath::kOpCubic: {
        if (i + 2 >= count) return;
        double q[4][2] = {{previous_.x, previous_.y}, {}, {}, {}};
        for (int k = 0; k < 3; ++k) {
          float x = p[2 * k], y = p[2 * k + 1];
          // Control points are transformed but not snapped, since that would bend the curve;
          // AddCurvePoint snaps the flattened points instead.
          if (matrix.type != 0) TessMatrix::TransformPoint(matrix, x, y, 1);
          q[k + 1][0] = x;
          q[k + 1][1] = y;
        }
        FlattenCubic(&HairlineStroker::AddCurvePoint, this, q[0], q[1], q[2], q[3], grid_, 0);
        i += 2;
        break;
      }
      case TessPath::kOpClose: {
        if (segmentDrawn_ && haveStart) {
          if (start.x != previous_.x || start.y != previous_.y) AddSegment(start.x, start.y);
          // Heading once more for the point after the move joins the closing corner. For A, B, C
          // this adds CA and then AB, which emits the triangles of CA with the join at A. AB is
          // not drawn twice, because segmentDrawn_ is cleared without EndSubpath, and so a closed
          // subpath gets no caps either. If the path starts with a cubic, that point is its first
          // control point, which gives the starting direction.
          if (startIndex + 1 < count) {
            float x = points[2 * (startIndex + 1)], y = points[2 * (startIndex + 1) + 1];
            Point(matrix, x, y);
            AddSegment(x, y);
          }
        }
        segmentDrawn_ = previousDegenerate_ = false;
        float x = p[0], y = p[1];
        Point(matrix, x, y);
        previous_ = {x, y};
        break;
      }
      default:
        break;
    }
  }
  if (segmentDrawn_) EndSubpath(previous_.x, previous_.y);
  segmentDrawn_ = false;
}

void HairlineStroker::AddCurvePoint(void* self, double dx, double dy) {
  auto& s = *static_cast<HairlineStroker*>(self);
  auto x = static_cast<float>(dx), y = static_cast<float>(dy);
  if (s.adjust_) s.Snap(x, y);
  auto fixed = [](float v) { return static_cast<int64_t>(std::floor(static_cast<double>(v) * 65536.0 + 0.5)); };
  const int64_t nx = fixed(x), ny = fixed(y), px = fixed(s.previous_.x), py = fixed(s.previous_.y);
  // Compares whole pixels in 16.16 fixed point. From (10.2, 5.5) a point at (10.9, 5.7) is dropped
  // and one at (11.1, 5.7) is kept. A coordinate exactly on a pixel boundary rules dropping out. A
  // dropped point leaves previous_ alone, so the next one is measured from the last point kept.
  const bool samePixel = (py & 0xffff) != 0 && (nx >> 16) == (px >> 16) && (ny >> 16) == (py >> 16) &&
                         (nx & 0xffff) != 0 && (ny & 0xffff) != 0 && (px & 0xffff) != 0;
  if (samePixel && !(s.projecting_ && !s.segmentDrawn_)) return;
  s.AddSegment(x, y);
}

uint32_t HairlineStroker::EmitEnd(float x, float y, const Vec& left, const Vec& right) {
  const bool word = output_.mode() == 1 && !output_.batch();
  auto vertex = [&](float vx, float vy) {
    return word ? output_.AddVertexWithWord(vx, vy, options_->attributeWord) : output_.AddVertex(vx, vy);
  };
  // The order left, right, centre is fixed: Quad, AddSegment and EndSubpath reach the other
  // vertices as first + 1 and first + 2. Each attribute must directly follow its vertex.
  const uint32_t first = vertex(left.x, left.y);
  if (attributes_) output_.AddAttribute(-coverage_);
  vertex(right.x, right.y);
  if (attributes_) {
    output_.AddAttribute(-coverage_);
    vertex(x, y);
    output_.AddAttribute(coverage_);
  }
  return first;
}

void HairlineStroker::Triangle(uint32_t a, uint32_t b, uint32_t c) {
  output_.AddIndex(a);
  output_.AddIndex(b);
  output_.AddIndex(c);
}

void HairlineStroker::Quad(uint32_t e0, uint32_t e1) {
  const uint32_t L0 = e0, R0 = e0 + 1, C0 = e0 + 2, L1 = e1, R1 = e1 + 1, C1 = e1 + 2;
  if (attributes_) {
    // Splitting along the centre line lets the coverage run from one edge up to the centre and
    // down to the other edge.
    Triangle(L0, C0, C1);
    Triangle(C0, R0, C1);
    Triangle(L0, C1, L1);
    Triangle(R0, R1, C1);
  } else {
    Triangle(L0, R0, R1);
    Triangle(L0, R1, L1);
  }
}

void HairlineStroker::AddSegment(float x, float y) {
  const float px = previous_.x, py = previous_.y, h = half_;
  const float dx = x - px, dy = y - py;
  const float L = std::sqrt(dx * dx + dy * dy);
  bool degenerate = false;
  float m = 1, o = 0;
  if (L > 0.0001f) {
    m = dx / L;
    o = dy / L;
  } else {
    degenerate = true;
  }
  // The left edge point, at right angles to the direction: heading (1, 0) it is (px, py + h). Er
  // is its mirror image through the centre.
  const Vec E{px - o * h, py + m * h};
  const Vec Er{2 * px - E.x, 2 * py - E.y};
  if (!segmentDrawn_) {
    first_ = last_ = {m, o};
    startEnd_ = previousEnd_ = EmitEnd(px, py, E, Er);
    segmentDrawn_ = true;
  } else {
    const float I = last_.x, J = last_.y;
    // The sine of the turn, up to sign. Near zero the two edge lines are almost parallel and have
    // no usable intersection, so the end is left square.
    const float k = m * J - o * I;
    uint32_t next;
    if (std::fabs(k) < 0.001f || degenerate || previousDegenerate_) {
      next = EmitEnd(px, py, E, Er);
      Quad(previousEnd_, next);
    } else {
      // Distance from E along the new segment to where its left edge line meets that of the
      // previous segment. A right angle gives |t| = h, so a half width of 0.7071 is mitred there,
      // while 1.5 already reaches the limit.
      const float t = (I * (E.y - left_.y) - J * (E.x - left_.x)) / k;
      const float limit = 1.5f * grid_;
      const bool word = output_.mode() == 1 && !output_.batch();
      if (t >= limit || t <= -limit) {
        const float side = t >= limit ? 1.0f : -1.0f;
        // The extra vertex is the outer corner of the previous segment at the joint; a triangle
        // from it to the new segment's outer corner bevels the turn.
        const Vec X{px + side * h * J, py - side * h * I};
        const uint32_t xi =
            word ? output_.AddVertexWithWord(X.x, X.y, options_->attributeWord) : output_.AddVertex(X.x, X.y);
        if (attributes_) output_.AddAttribute(0.0f);
        Vec left = E, right = Er;
        if (t >= limit) {
          // The cap keeps the inner corner of a short segment from sliding more than h beyond its
          // far end.
          const float s = std::min(t, L + h);
          left = {E.x + s * m, E.y + s * o};
        } else {
          const float s = std::max(t, -(L + h));
          right = {Er.x + s * m, Er.y + s * o};
        }
        next = EmitEnd(px, py, left, right);
        const uint32_t L0 = previousEnd_, R0 = L0 + 1, C0 = L0 + 2, L1 = next, R1 = next + 1, C1 = next + 2;
        if (t >= limit) {
          if (attributes_) {
            Triangle(L0, C0, C1);
            Triangle(C0, R0, C1);
            Triangle(L0, C1, L1);
            Triangle(R0, xi, C1);
            Triangle(xi, R1, C1);
          } else {
            Triangle(L0, R0, xi);
            Triangle(L0, xi, L1);
            Triangle(xi, R1, L1);
          }
        } else if (attributes_) {
          Triangle(L0, C0, C1);
          Triangle(C0, R0, C1);
          Triangle(L0, C1, xi);
          Triangle(R0, R1, C1);
          Triangle(L1, xi, C1);
        } else {
          Triangle(L0, R0, R1);
          Triangle(L0, R1, xi);
          Triangle(xi, L1, R1);
        }
      } else {
        const Vec M{E.x + t * m, E.y + t * o};
        next = EmitEnd(px, py, M, Vec{2 * px - M.x, 2 * py - M.y});
        Quad(previousEnd_, next);
      }
    }
    previousEnd_ = next;
  }
  last_ = {m, o};
  left_ = E;
  right_ = Er;
  previous_ = {x, y};
  previousDegenerate_ = degenerate;
}

void HairlineStroker::MoveVertex(uint32_t index, float dx, float dy) {
  float x, y;
  if (output_.GetBatchPosition(index, x, y)) output_.SetBatchPosition(index, x + dx, y + dy);
}

void HairlineStroker::EndSubpath(float x, float y) {
  const float h = half_, m = last_.x, o = last_.y;
  Vec left{x - h * o, y + h * m};
  Vec right{2 * x - left.x, 2 * y - left.y};
  float cx = x, cy = y;
  if (projecting_) {
    const float e = extension_;
    const uint32_t n = attributes_ ? 3 : 2;
    // The start vertices went out before it was known whether the subpath would be closed, so they
    // are pulled back only now.
    for (uint32_t k = 0; k < n; ++k) MoveVertex(startEnd_ + k, -e * first_.x, -e * first_.y);
    left = {left.x + e * m, left.y + e * o};
    right = {right.x + e * m, right.y + e * o};
    cx += e * m;
    cy += e * o;
  }
  const uint32_t next = EmitEnd(cx, cy, left, right);
  Quad(previousEnd_, next);
  previousEnd_ = next;
}

}  // namespace gpu
