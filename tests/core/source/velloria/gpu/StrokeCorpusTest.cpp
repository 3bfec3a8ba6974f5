// Strokes harvested from the first pages of the corpus at 150 dpi, widened into outlines by the
// contour strokers and compared pixel by pixel with the CPU stroker's outline of the same stroke:
// the coverage differs by at most 1 pixel² per 10 pixels of stroke length.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "testkit/Corpus.h"
#include "testkit/PathHarvester.h"
#include "velloria/gpu/ContourStroker.h"
#include "velloria/gpu/TessPath.h"
#include "velloria/imaging_model/BezierRasterPainter.h"
#include "velloria/imaging_model/Stroker.h"

namespace {

using namespace mira::testkit;
namespace vim = velloria::imaging_model;

// Longest side, in device pixels, of an area that is compared; it bounds each coverage array to
// 400 x 400 = 160000 values.
constexpr int32_t kMaxSide = 400;
// Counts only strokes that reach the comparison, so paths skipped by the filters don't use up the
// allowance.
constexpr int kMaxStrokesPerPage = 150;

// Coverage of a filled path for each pixel of rect, row by row, with pixel (x, y) at index (y -
// y0) * width + (x - x0). Two results can be compared entry by entry only if they were made with
// the same rect.
std::vector<double> Coverage(vim::PathRange path, const vim::Matrix& m, const vim::IntRect& rect) {
  velloria::TransientHeap heap(16384, 4096);
  vim::EdgeListFillPainter painter(heap, nullptr, vim::DeviceRegion::FromRect(rect), path, m, false);
  std::vector<double> c;
  c.reserve(static_cast<size_t>(rect.x1 - rect.x0) * static_cast<size_t>(rect.y1 - rect.y0));
  for (int32_t y = rect.y0; y < rect.y1; ++y) {
    // The painter is moved to the row first, since CoverageAt takes only x.
    painter.SetYImpl(y);
    for (int32_t x = rect.x0; x < rect.x1; ++x) c.push_back(painter.CoverageAt(x));
  }
  return c;
}

TEST(StrokeCorpus, OutlinesCoverWhatTheCpuStrokerCovers) {
  const auto& corpus = Corpus();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  int strokes = 0, failed = 0;
  double worst = 0;
  for (const auto* entry : mira::testkit::CorpusSweep()) {
    const auto& file = *entry;
    // The type is tested before the value is read, so a file with a missing or non-boolean entry
    // stays in the sweep.
    if (file.facts.contains("encrypted") && file.facts["encrypted"].is_boolean() && file.facts["encrypted"].get<bool>())
      continue;
    int32_t w = 0, h = 0;
    int taken = 0;
    for (const HarvestedPath& p : HarvestFirstPage(file.path.string(), 150, w, h)) {
      if (!p.stroke || p.dashed || p.points.empty() || taken >= kMaxStrokesPerPage) continue;
      gpu::TessMatrix m;
      m.a = p.matrix.a, m.b = p.matrix.b, m.c = p.matrix.c, m.d = p.matrix.d, m.tx = p.matrix.e, m.ty = p.matrix.f;
      // The coefficients were just set one by one, so the type has to be worked out before the
      // matrix is used.
      gpu::TessMatrix::UpdateType(m);
      float smax, smin;
      gpu::TessMatrix::GetScales(m, smax, smin);
      const float width = std::fabs(p.lineWidth);
      // Written as a negated comparison so that a NaN scale is skipped along with zero.
      if (!(smin > 0) || width * smax <= 1.5f) continue;  // hairlines and thin strokes are drawn otherwise
      // Device bounds of the stroke, on the page and small enough to compare.
      float box[4] = {1e30f, 1e30f, -1e30f, -1e30f};
      double length = 0, px = 0, py = 0;
      for (const vim::PathPoint& q : p.points) {
        if (q.kind == vim::kPathClose) continue;
        const double x = m.a * q.x + m.c * q.y + m.tx, y = m.b * q.x + m.d * q.y + m.ty;
        // A move only resets the previous point, so gaps between subpaths add nothing. Curves are
        // measured along their control points, and closing edges are left out.
        if (q.kind != vim::kPathMove) length += std::hypot(x - px, y - py);
        px = x, py = y;
        box[0] = std::min(box[0], float(x)), box[1] = std::min(box[1], float(y));
        box[2] = std::max(box[2], float(x)), box[3] = std::max(box[3], float(y));
      }
      // Join 0 can throw a tip out in proportion to the miter limit. With width 1, scale 2 and
      // limit 10 the reach is 1 x 2 x 10 + 2 = 22 pixels; with another join it is 4.
      const float reach = width * smax * std::max(1.0f, p.lineJoin == 0 ? p.miterLimit : 1.0f) + 2;
      const vim::IntRect rect{static_cast<int32_t>(std::floor(box[0] - reach)),
                              static_cast<int32_t>(std::floor(box[1] - reach)),
                              static_cast<int32_t>(std::ceil(box[2] + reach)),
                              static_cast<int32_t>(std::ceil(box[3] + reach))};
      if (rect.x0 < 0 || rect.y0 < 0 || rect.x1 > w || rect.y1 > h) continue;
      // The length is the divisor of the final measure, so very short strokes would inflate it.
      if (rect.x1 - rect.x0 > kMaxSide || rect.y1 - rect.y0 > kMaxSide || length < 1) continue;

      // The CPU stroker, measured under a 4x scale so that its quarter-pixel flattening stays
      // well inside the comparison; it draws the width less a quarter of that pixel.
      velloria::TransientHeap heap(16384, 4096);
      vim::stroker::StrokeParams params;
      params.width = p.lineWidth;
      params.miter_limit = p.miterLimit;
      params.join = p.lineJoin;
      params.cap = p.lineCap;
      const vim::Matrix& d = p.matrix;
      // The clip rectangle is scaled by the same 4 as the matrix, so both describe the same area.
      const vim::Matrix fine{4 * d.a, 4 * d.b, 4 * d.c, 4 * d.d, 4 * d.e, 4 * d.f};
      const vim::IntRect fineRect{4 * rect.x0, 4 * rect.y0, 4 * rect.x1, 4 * rect.y1};
      auto* state = heap.New<vim::stroker::StrokeState>(heap, params, fineRect, fine,
                                                        vim::PathRange(p.points.data(), p.points.size()));
      if (vim::stroker::StrokePath(*state) != vim::stroker::kStrokeOutline) continue;
      // Drawn with d instead of the 4x matrix: the outline is in the path's own coordinates, so
      // both results end up on the same pixel grid.
      const std::vector<double> cpu = Coverage(vim::PathRange(state->output.data(), state->output.size()), d, rect);
      float adjusted = width;
      const float s4 = 4 * smax, t4 = 4 * smin;
      // Takes the same quarter off the width given to the contour strokers. At scale 1 a width of
      // 2 becomes (8 - 0.25) / 4 = 1.9375. Strokes beyond 1000 fine pixels, or with scales more
      // than 30% apart, keep their width.
      if (s4 * width <= 1000 && s4 - t4 <= 0.3f * t4) adjusted = std::max(0.0f, s4 * width - 0.25f) / s4;

      // The contour strokers on the same path (closes carry their subpath's start).
      std::vector<float> points;
      std::vector<uint32_t> ops;
      float sx = 0, sy = 0;
      for (const vim::PathPoint& q : p.points) {
        if (q.kind == vim::kPathMove) sx = q.x, sy = q.y;
        points.push_back(q.kind == vim::kPathClose ? sx : q.x);
        points.push_back(q.kind == vim::kPathClose ? sy : q.y);
        // The path kinds are passed on as operation codes without a table, and cast back below, so
        // both sets of constants must have equal values.
        ops.push_back(static_cast<uint32_t>(q.kind));
      }
      gpu::TessStrokeJob job;
      gpu::TessStrokeJob::Init(job, static_cast<uint32_t>(ops.size()), points.data(), ops.data(), adjusted,
                               static_cast<uint32_t>(p.lineCap), static_cast<uint32_t>(p.lineJoin), p.miterLimit, 0, 0,
                               nullptr, m, false, nullptr, gpu::TessStrokeJob::kSameAsStart);
      gpu::TessStrokeOutline outline;
      gpu::StrokeToOutline(outline, job);
      ASSERT_TRUE(outline.writable) << file.rel;
      std::vector<vim::PathPoint> path;
      for (size_t i = 0; i < outline.ops.size(); ++i)
        path.push_back({outline.points[2 * i], outline.points[2 * i + 1], static_cast<int32_t>(outline.ops[i])});
      const std::vector<double> gpu = Coverage(vim::PathRange(path), d, rect);

      double difference = 0;
      for (size_t i = 0; i < cpu.size(); ++i) difference += std::fabs(cpu[i] - gpu[i]);
      // A summed difference of 3 over a length of 50 gives 0.6 and passes; a difference of 6 gives
      // 1.2 and fails.
      const double perTen = difference / length * 10;
      worst = std::max(worst, perTen);
      ++strokes;
      ++taken;
      if (perTen > 1) {
        ++failed;
        // A non-fatal failure, so the sweep goes on and reports the remaining strokes.
        ADD_FAILURE() << file.rel << ": stroke of width " << width * smax << " px, cap " << p.lineCap << ", join "
                      << p.lineJoin << ", " << p.points.size() << " entries, length " << length << ": " << perTen
                      << " px² per 10 px";
      }
    }
  }
  std::printf("strokes compared: %d, beyond 1 px² per 10 px: %d, worst %.3f\n", strokes, failed, worst);
  // Keeps the test from passing when a corpus is present but the filters let no stroke through.
  EXPECT_GT(strokes, 0);
}

}  // namespace
