// The tessellation entry: one filled or stroked path element into triangles. Fills take the fast
// routes for rectangles, triangles and small convex shapes, then the polygon triangulator, the
// Bezier tessellator or the scanline engine; strokes are widened into outlines by the contour
// strokers and filled, or drawn as hairlines.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "velloria/gpu/BezierFillAdapter.h"
#include "velloria/gpu/ContourStroker.h"
#include "velloria/gpu/ConvexOutset.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/HairlineStroker.h"
#include "velloria/gpu/PathElement.h"
#include "velloria/gpu/SeidelTessellator.h"
#include "velloria/gpu/ShapesTessellator.h"
#include "velloria/gpu/TessRouteCounts.h"
#include "velloria/gpu/Tessellator.h"

namespace gpu {

namespace {

// Vertex colours are reserved in one go only for runs shorter than this; TessellatePath appends
// longer runs one word at a time.
constexpr uint32_t kColourBlock = 32768;
// The ramp width whose coverage under the path program's thin-stroke intensity (1 on the centre
// line at min(0.35 + 0.65 w, 0.4 + 0.6 w), 0 at the edges w / 2 away, clamped to 1) holds one pixel
// of ink: the root of 1.2 w² − 1.4 w − 0.8.
constexpr double kOnePixelRamp = 1.5868;
// Entries of a stroke outline filled in one piece when outlines are filled in pieces.
constexpr uint32_t kPieceEntries = 129;

void SingularValues(const TessMatrix& m, double& larger, double& smaller) {
  float l, s;
  TessMatrix::GetScales(m, l, s);
  larger = l;
  smaller = s;
}


}  // namespace

void TessOptions::Init(TessOptions& o, const TessMatrixRecord* matrixRecord, uint32_t fillRule, uint32_t optionBits,
                       uint32_t kindFlags, const float* colour, uint32_t attributeWord, int32_t paintKind,
                       uint32_t analysisFlags) {
  // Starting from a fresh record keeps a reused one from carrying over an old colour or flag. Only
  // the pointer to the matrix record is stored, so that record must outlive the options.
  o = TessOptions{};
  o.matrixRecord = matrixRecord;
  o.fillRule = fillRule;
  o.optionBits = optionBits;
  o.kindFlags = kindFlags;
  if (colour) {
    std::copy(colour, colour + 4, o.colour);
    o.hasColour = 1;
  }
  o.attributeWord = attributeWord;
  o.paintKind = paintKind;
  o.analysisFlags = analysisFlags;
  o.thinAntiAlias = (analysisFlags & kAnalysisThinAntiAlias) ? 1 : 0;
}

// Reports only the end point of each piece, so the caller must already hold p0. The first half
// recurses and the second half continues in the loop, which keeps the points in curve order.
// Splitting stops at depth 16, so a call starting at depth 0 makes at most 65536 callbacks.
void FlattenCubic(FlattenCallback callback, void* context, const double p0[2], const double p1[2],
                  const double p2[2], const double p3[2], double t, int depth) {
  double a[2] = {p0[0], p0[1]}, b[2] = {p1[0], p1[1]}, c[2] = {p2[0], p2[1]}, d[2] = {p3[0], p3[1]};
  for (;;) {
    bool flat = depth >= 16;
    if (!flat) {
      // The chord's box, widened by t, must hold both control points. The distance test alone
      // would pass a control lying on the chord's line but far beyond its end, such as (5, 0) for
      // a chord from (0, 0) to (1, 0).
      const double lx = std::min(a[0], d[0]) - t, hx = std::max(a[0], d[0]) + t;
      const double ly = std::min(a[1], d[1]) - t, hy = std::max(a[1], d[1]) + t;
      auto inside = [&](const double* q) { return q[0] > lx && q[0] < hx && q[1] > ly && q[1] < hy; };
      if (inside(b) && inside(c)) {
        const double dx = d[0] - a[0], dy = d[1] - a[1];
        const double len = std::max(std::fabs(dx), std::fabs(dy));
        // The cross product is the distance from the chord times its true length. Comparing it
        // with the longer axis avoids a square root and is slightly stricter: for a chord of (3,
        // 4) and t = 0.5 the limit is 2, a distance of 0.4.
        auto near = [&](const double* q) { return std::fabs(dy * (q[0] - a[0]) - dx * (q[1] - a[1])) <= len * t; };
        // When the ends nearly coincide the chord has no useful direction, so the box test alone
        // decides.
        flat = len <= t / 4 || (near(b) && near(c));
      }
    }
    if (flat) {
      callback(context, d[0], d[1]);
      return;
    }
    // de Casteljau at the middle.
    double ab[2], bc[2], cd[2], abc[2], bcd[2], m[2];
    for (int k = 0; k < 2; ++k) {
      ab[k] = (a[k] + b[k]) / 2, bc[k] = (b[k] + c[k]) / 2, cd[k] = (c[k] + d[k]) / 2;
      abc[k] = (ab[k] + bc[k]) / 2, bcd[k] = (bc[k] + cd[k]) / 2;
      m[k] = (abc[k] + bcd[k]) / 2;
    }
    FlattenCubic(callback, context, a, ab, abc, m, t, depth + 1);
    for (int k = 0; k < 2; ++k) a[k] = m[k], b[k] = bcd[k], c[k] = cd[k];
    ++depth;
  }
}

// Measures the width along the direction the matrix stretches most. The caller may pass an
// enlarged matrix, in which case the limits apply to the enlarged width.
bool IsThinStroke(int set, float width, bool adjust, const TessMatrix& m) {
  double larger, smaller;
  SingularValues(m, larger, smaller);
  const double d = larger * static_cast<double>(width);
  if (set == 1) return adjust ? d < 1.5 : d < 1.0;
  return adjust ? d < 1.185 : d < 0.5;
}

// Returns a width in the path's own units, not in pixels. Snapping applies only when the two
// scales agree within one percent and the device width is at most 1000; otherwise the width passes
// through, raised to the minimum if needed.
float AdjustStrokeWidth(bool adjust, float width, const TessMatrix& m, float minimumDeviceWidth, int roundingMode) {
  double larger, smaller;
  SingularValues(m, larger, smaller);
  // A matrix that collapses a direction draws nothing: no width, and no division by zero.
  if (!(smaller > 0) || !std::isfinite(larger)) return 0;
  double result = width;
  const double w = larger * width;
  if (adjust && larger - smaller <= 0.01 * smaller && w <= 1000 && larger > 0) {
    // Mode 0 rounds to whole pixels and takes one off, which TessellatePath gives back by adding
    // m. With width 1.7 at scale 2, w is 3.4, the result is 2 / 2 = 1, m adds 0.5, and the stroke
    // covers 3 pixels.
    result = roundingMode == 1 ? std::max(0.0, w - 0.25) / larger : std::max(0.0, std::floor(w + 0.5) - 1) / larger;
  }
  // Dividing by the smaller scale makes the minimum hold even in the direction the matrix squeezes
  // most.
  const double minimum = minimumDeviceWidth / smaller;
  return static_cast<float>(std::max(result, minimum));
}

void Tessellator::TessellatePath(const TessOptions& options, const GPUQueueTessellateItem& element, uint32_t count,
                                 const float* points, const uint32_t* ops, const TessStrokeStyle* style) {
  if (format_ == kFormatUnset) SetVertexFormat(options);
  // Remembered so that the colour step at the end covers exactly the vertices this element added.
  const uint32_t firstVertex = vertexCount_;
  const TessMatrix& matrix = element.matrix;
  if (!style) {
    FillPath(matrix, count, points, ops, options);
  } else {
    float width, phase, miterLimit, flatness;
    uint32_t dashCount, startCap, endCap, join;
    const float* dashes;
    uint8_t adjust;
    TessStrokeStyle::Get(*style, &width, &phase, &dashCount, &dashes, &startCap, &endCap, &join, &miterLimit, &adjust,
                         &flatness);
    if (options.kindFlags & TessOptions::kForceAdjust) adjust = 1;
    // A width of -1 on the element means that the style's own width stands.
    if (element.lineWidth != -1.0f) width = element.lineWidth;
    // The enlarged copy serves only the width decisions and the stroker's job; the finished
    // outline is still filled through the plain matrix. The type must be refreshed after the
    // scaling because transforms are chosen by it.
    TessMatrix measuring = matrix;
    if (options.optionBits & TessOptions::kMeasureFine) {
      measuring.a *= 4, measuring.b *= 4, measuring.c *= 4, measuring.d *= 4;
      TessMatrix::UpdateType(measuring);
    }
    double larger, smaller;
    SingularValues(matrix, larger, smaller);
    // Under a matrix that collapses a direction the stroke covers no area: nothing is drawn.
    if (!(smaller > 0) || !std::isfinite(larger) || !std::isfinite(width)) return;
    const bool thin = IsThinStroke((options.optionBits & TessOptions::kFirstThresholds) ? 1 : 2, width, adjust != 0,
                                   measuring);
    // A thin stroke contributes no width of its own, so its outline is just m wide: at identity
    // scale without the fine measure, a width of 0.3 gives 0 + 1.
    const double e = thin ? 0.0 : AdjustStrokeWidth(adjust != 0, width, measuring, 0, 0);
    // The harmonic mean of the two scales, taken from the plain matrix. Scales 4 and 1 give 1.6,
    // which makes m 0.625 without the fine measure. The check above keeps the divisor positive.
    const double v = 2 * larger * smaller / (larger + smaller);
    if (element.flags & kAnalysisThinStroke) {
      // The ramp scales with the stroke's device width, so that a hairline leaves about as much ink
      // as the CPU's coverage of it: a pixel for a pixel-wide stroke, a faint trace for a tenth.
      const double w = kOnePixelRamp * width * larger;
      Hairline().Stroke(matrix, count, points, ops, static_cast<float>(w), startCap, options);
    } else {
      const double m = (options.optionBits & TessOptions::kMeasureFine) ? 0.475 / v : 1.0 / v;
      const auto width2 = static_cast<float>(e + m);
      std::vector<float> pattern;
      // A pattern with a negative or non-finite entry is stroked solid (the contour strokers would
      // refuse it anyway; lengthening its entries first must not hide that).
      const bool validPattern =
          dashCount && dashes && std::all_of(dashes, dashes + dashCount, [](float d) { return d >= 0 && std::isfinite(d); });
      if (validPattern) {
        pattern.assign(dashes, dashes + dashCount);
        // Entries alternate between dash and gap, so an odd pattern is doubled to make the pairs
        // come out even: 3 1 2 becomes 3 1 2 3 1 2.
        if (dashCount % 2) pattern.insert(pattern.end(), dashes, dashes + dashCount);
        if (startCap == TessStrokeStyle::kButt && endCap == TessStrokeStyle::kButt) {
          for (size_t i = 0; i + 1 < pattern.size(); i += 2) {
            if (pattern[i] < m) {
              // The dash grows towards m only by what its gap can give, so the period and the
              // phase still fit. With m = 1, the pair 0.25 and 2 becomes 1 and 1.25, while 0.25
              // and 0.5 becomes 0.75 and 0.
              const float grow = std::min(static_cast<float>(m) - pattern[i], std::max(0.0f, pattern[i + 1]));
              pattern[i] += grow;
              pattern[i + 1] -= grow;
            }
          }
        }
      }
      const float* clip = nullptr;
      // The clip is worked out on first use and kept in the shared record, hence the cast. Whoever
      // changes the record's rectangle or second matrix afterwards must also clear clipComputed.
      TessMatrixRecord* record = const_cast<TessMatrixRecord*>(options.matrixRecord);
      if (record && record->hasSecond) {
        if (!record->clipComputed) {
          float x0 = record->rect[0], y0 = record->rect[1], x1 = record->rect[2], y1 = record->rect[3];
          if (record->second.type != 0) {
            TessMatrix::TransformPoint(record->second, x0, y0, 1);
            TessMatrix::TransformPoint(record->second, x1, y1, 1);
          }
          record->clip[0] = std::min(x0, x1), record->clip[1] = std::min(y0, y1);
          record->clip[2] = std::max(x0, x1), record->clip[3] = std::max(y0, y1);
          record->clipComputed = 1;
        }
        clip = record->clip;
      }
      TessStrokeJob job;
      TessStrokeJob::Init(job, count, points, ops, width2, startCap, join, miterLimit, phase,
                          static_cast<uint32_t>(pattern.size()), pattern.empty() ? nullptr : pattern.data(),
                          measuring, false, clip, endCap);
      TessStrokeOutline outline;
      CountContourStroke();
      StrokeToOutline(outline, job);
      if (outline.writable && !outline.Empty()) {
        // The outline has its own fill rule, so the options are copied and the caller's record
        // keeps the rule meant for plain fills.
        TessOptions fill = options;
        fill.fillRule = 0;
        const uint32_t n = outline.Count();
        const float* op = outline.points.data();
        const uint32_t* oo = outline.ops.data();
        // FillPath also ends in the Bezier tessellator for this paint kind; what the branch
        // changes is that outlines narrower than 50 are never split into pieces.
        if (options.paintKind == 2 && e + m < 50) {
          FillWithBezierTessellator(matrix, TessMatrix::kIdentity, n, op, oo, fill);
        } else if (options.kindFlags & TessOptions::kPieces) {
          // A piece is cut only at a move, and only once it holds 129 entries, so no contour is
          // split and a piece can be longer. Moves at 0, 100, 150 and 400 give pieces starting at
          // 0, 150 and 400.
          uint32_t start = 0;
          while (start < n) {
            uint32_t end = start + 1;
            while (end < n && !(oo[end] == TessPath::kOpMove && end - start >= kPieceEntries)) ++end;
            FillPath(matrix, end - start, op + 2 * static_cast<size_t>(start), oo + start, fill);
            start = end;
          }
        } else {
          FillPath(matrix, n, op, oo, fill);
        }
      }
    }
  }
  if (options.hasColour) {
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k) {
      // Each channel is rounded to the nearest byte and clamped, with the first channel ending in
      // the top byte: 1, 0.5, 0, 1 packs to 0xFF8000FF.
      const double c = std::floor(static_cast<double>(options.colour[k]) * 255 + 0.5);
      word = (word << 8) | static_cast<uint32_t>(std::clamp(c, 0.0, 255.0));
    }
    const uint32_t n = vertexCount_ - firstVertex;
    if (n < kColourBlock) {
      uint32_t* room = n ? ReserveColours(n) : nullptr;
      for (uint32_t i = 0; i < n; ++i) room[i] = word;
    } else {
      for (uint32_t i = 0; i < n; ++i) AddColour(word);
    }
  }
}

// Without kNoSpread, small shapes try the outset route first and fall back to the general one.
// With it, triangles and suitable quads go out with their corners unchanged. Six entries are
// enough for a quad that repeats its start and then closes.
void Tessellator::FillPath(const TessMatrix& matrix, uint32_t count, const float* points, const uint32_t* ops,
                           const TessOptions& options) {
  if (!(options.kindFlags & TessOptions::kNoSpread)) {
    if (options.paintKind != 2 && count <= 6 && FillConvexSpread(matrix, count, points, ops, options)) return;
    FillGeneral(matrix, count, points, ops, options);
    return;
  }
  if (options.paintKind == 2) return FillGeneral(matrix, count, points, ops, options);
  // The flag is taken at its word: the first four points are used as corners in ring order, and
  // the ops are not looked at.
  if ((options.kindFlags & TessOptions::kRectangle) && count >= 4) return FillConvexDirect(matrix, points, 4);
  if (count > 6) return FillGeneral(matrix, count, points, ops, options);
  if (count < 2) return;
  for (uint32_t i = 1; i < count; ++i) {
    if (ops[i] == TessPath::kOpLine) continue;
    if (ops[i] == TessPath::kOpClose && i == count - 1) continue;
    return FillGeneral(matrix, count, points, ops, options);
  }
  // Trailing entries that repeat the start point are not corners. A square with a line back to its
  // start and a close at that point shrinks from six entries to four.
  uint32_t n = count;
  while (n > 1 && points[2 * (n - 1)] == points[0] && points[2 * (n - 1) + 1] == points[1]) --n;
  if (n < 3) return;
  if (n == 3) return FillConvexDirect(matrix, points, 3);
  if (n == 4) {
    auto turn = [&](uint32_t i) {
      const float* a = points + 2 * ((i + 3) % 4);
      const float* b = points + 2 * i;
      const float* c = points + 2 * ((i + 1) % 4);
      return (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]);
    };
    // Turns 1 and 3 are twice the signed areas of the triangles 0-1-2 and 0-2-3, so equal signs
    // put them on opposite sides of the diagonal, without overlap. Corner 0 therefore needs no
    // test. A zero turn goes to the general route.
    const float t1 = turn(1), t2 = turn(2), t3 = turn(3);
    if ((t1 > 0 && t2 > 0 && t3 > 0) || (t1 < 0 && t2 < 0 && t3 < 0)) return FillConvexDirect(matrix, points, 4);
  }
  FillGeneral(matrix, count, points, ops, options);
}

void Tessellator::FillConvexDirect(const TessMatrix& matrix, const float* points, uint32_t corners) {
  uint32_t first;
  // Must be read before the first AddVertex, since the indices below are counted from it.
  GetVertexCount(0, &first);
  for (uint32_t i = 0; i < corners; ++i) {
    float x = points[2 * i], y = points[2 * i + 1];
    if (matrix.type != 0) TessMatrix::TransformPoint(matrix, x, y, 1);
    AddVertex(x, y);
  }
  AddIndex(first);
  AddIndex(first + 1);
  AddIndex(first + 2);
  if (corners == 4) {
    AddIndex(first);
    AddIndex(first + 2);
    AddIndex(first + 3);
  }
}

// True means the shape is finished, which includes one with fewer than three distinct corners that
// draws nothing. False is returned only before any vertex is added, so the caller can fill the
// same path another way.
bool Tessellator::FillConvexSpread(const TessMatrix& matrix, uint32_t count, const float* points,
                                   const uint32_t* ops, const TessOptions& options) {
  const bool rectangle = (options.kindFlags & TessOptions::kRectangle) != 0;
  uint32_t n = count;
  if (!rectangle) {
    for (uint32_t i = 1; i < count; ++i) {
      if (ops[i] == TessPath::kOpLine) continue;
      if (ops[i] == TessPath::kOpClose && i == count - 1) continue;
      return false;
    }
    while (n > 1 && points[2 * (n - 1)] == points[0] && points[2 * (n - 1) + 1] == points[1]) --n;
    if (n < 3) return true;
    if (n > 4) return false;
  } else {
    if (count < 4) return false;
    n = 4;
  }
  ConvexOutset& outset = Outset();
  outset.cornerDistance = 0.318195f;
  outset.edgeDistance = 0.45f;
  const float* outline = nullptr;
  uint32_t k = 0;
  if (n == 3) {
    float t[6];
    for (uint32_t i = 0; i < 3; ++i) {
      t[2 * i] = points[2 * i], t[2 * i + 1] = points[2 * i + 1];
      // Triangle corners are transformed here, whereas the quad and rectangle routes hand the
      // matrix to the outset.
      if (matrix.type != 0) TessMatrix::TransformPoint(matrix, t[2 * i], t[2 * i + 1], 1);
    }
    outset.LoadTriangle(t);
    outline = outset.SpreadTriangle(k);
  } else {
    // Holds for pure scales, mirrors and quarter turns, under which a rectangle's sides stay
    // parallel to the axes. A rectangle under any other matrix is treated as a quad.
    const bool keepsAxes = (matrix.b == 0 && matrix.c == 0 && matrix.a != 0 && matrix.d != 0) ||
                           (matrix.a == 0 && matrix.d == 0 && matrix.b != 0 && matrix.c != 0);
    if (rectangle && keepsAxes) {
      outline = outset.SpreadRectangle(points, matrix, k);
    } else {
      outset.LoadQuad(points, matrix);
      outline = outset.SpreadQuad(k);
    }
  }
  if (!outline || k < 3) return false;
  uint32_t first;
  GetVertexCount(0, &first);
  for (uint32_t i = 0; i < k; ++i) AddVertex(outline[2 * i], outline[2 * i + 1]);
  // A fan around the first outline point: k points give k - 2 triangles, so eight points make six.
  for (uint32_t i = 2; i < k; ++i) {
    AddIndex(first);
    AddIndex(first + i - 1);
    AddIndex(first + i);
  }
  return true;
}

void Tessellator::FillGeneral(const TessMatrix& matrix, uint32_t count, const float* points, const uint32_t* ops,
                              const TessOptions& options) {
  if (options.paintKind == 2) return FillWithBezierTessellator(matrix, TessMatrix::kIdentity, count, points, ops, options);
  FillWithSeidel(matrix, count, points, ops, options);
}

void Tessellator::FillWithBezierTessellator(const TessMatrix& first, const TessMatrix& second, uint32_t count,
                                            const float* points, const uint32_t* ops, const TessOptions& options) {
  if (count < 3) return;
  // The adapter borrows the triangulator owned by the Seidel fill, so both routes work with the
  // same instance.
  CBezierTessellator<Tessellator, gpu::Seidel> adapter(*this, SeidelFill().triangulator());
  adapter.Fill(first, second, count, points, ops, options);
}

void Tessellator::FillWithSeidel(const TessMatrix& matrix, uint32_t count, const float* points, const uint32_t* ops,
                                 const TessOptions& options) {
  if (count <= 2) return;
  // The mark is taken before the attempt so that a failed Seidel fill can be rewound; otherwise
  // its partial output would stay beneath the scanline engine's triangles.
  const TessOutputMark mark = Mark();
  if (SeidelFill().Fill(matrix, count, points, ops, options)) return;
  RewindTo(mark);
  FillWithScanlineEngine(matrix, count, points, ops, options);
}

void Tessellator::FillWithScanlineEngine(const TessMatrix& matrix, uint32_t count, const float* points,
                                         const uint32_t* ops, const TessOptions& options) {
  // This is the last route, so a refusal becomes an exception. It passes through TessellatePath
  // before the colour step, leaving this element's colours unwritten.
  if (!Shapes().FillPath(matrix, count, points, ops, options))
    throw GLES2UnimplementedException("Tessellator - the scanline fill cannot draw the path");
}

}  // namespace gpu
