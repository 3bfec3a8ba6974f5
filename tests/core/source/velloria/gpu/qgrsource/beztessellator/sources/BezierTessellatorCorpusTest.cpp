// Fills harvested from the first pages of the corpus at 150 dpi, through the Bezier tessellator's
// small-polygon and simple-path roads, against the CPU rasteriser's coverage of the same paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <iostream>

#include "testkit/HarvestedRoads.h"
#include "testkit/Corpus.h"
#include "testkit/TessEvaluator.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/BTessException.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/Shape.h"
#include "velloria/gpu/TessPath.h"
#include "velloria/imaging_model/Stroker.h"

namespace {

using namespace mira::testkit;
using BTESS::CBezierTessellator;

constexpr float kDpi = 150;
constexpr int32_t kMaxSide = 256;  // larger paths cost the 16 x 16 evaluator too much

// The harvester opens no encrypted file.
bool Encrypted(const CorpusFile& file) {
  const auto it = file.facts.find("encrypted");
  return it != file.facts.end() && it->is_boolean() && it->get<bool>();
}

struct Stats {
  int files = 0, fills = 0, accepted = 0, refused = 0, large = 0;
  int areaMisses = 0, overlapMisses = 0, aaMisses = 0, interiorMisses = 0, unstable = 0;
  double slowestMs = 0, worstAreaError = 0;
  long edgePixels = 0, edgeWithin = 0, over = 0, simpleEdges = 0, simpleWithin = 0, centreOutside = 0, centreOutsideWithin = 0;
};

// The pixels a fill is evaluated over: its box grown by two pixels, within the page.
struct FillWindow {
  int32_t x0, y0, x1, y1;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  bool tooLarge() const { return x1 - x0 > kMaxSide || y1 - y0 > kMaxSide; }
};

FillWindow FillWindowOf(const RoadInput& in, int32_t pw, int32_t ph) {
  return {std::max(0, static_cast<int32_t>(std::floor(in.box[0])) - 2),
          std::max(0, static_cast<int32_t>(std::floor(in.box[1])) - 2),
          std::min(pw, static_cast<int32_t>(std::ceil(in.box[2])) + 2),
          std::min(ph, static_cast<int32_t>(std::ceil(in.box[3])) + 2)};
}

// A fill without anti-aliasing held against the CPU rasteriser over a window: the CPU's exact
// coverage of each pixel, and the areas the CPU's and the triangles' 16 x 16 samples cover, with
// the triangles' overlap.
struct SampledFillAreas {
  std::vector<double> cpu;
  double cpuSampledArea = 0, area = 0, overlap = 0;
};

SampledFillAreas SampleFill(const HarvestedPath& h, const RecordingTessSink& sink, const FillWindow& win, bool evenOdd,
                            Stats& st) {
  const int32_t w = win.x1 - win.x0, ht = win.y1 - win.y0;
  SampledFillAreas f;
  f.cpu = CpuCoverage(h, win.x0, win.y0, w, ht);
  for (int32_t c : CpuSampledCoverage(h, win.x0, win.y0, w, ht)) f.cpuSampledArea += c / 256.0;
  const auto cov = TessEvaluator::Rasterise(sink, win.x0, win.y0, w, ht, evenOdd);
  for (size_t i = 0; i < cov.samples.size(); ++i)
    f.area += cov.samples[i] / 256.0, f.overlap += cov.overlapSamples[i] / 256.0;
  st.worstAreaError =
      std::max(st.worstAreaError, std::fabs(f.area - f.cpuSampledArea) / std::max(f.cpuSampledArea, 1.0));
  return f;
}

// The anti-aliased fill's levels against the CPU's exact coverage: interior pixels must be opaque,
// edge pixels are counted within 32 levels (or above the CPU fill). Returns the edge pixels and
// those within.
std::pair<long, long> TallyAAEdges(const RecordingTessSink& sinkAA, const FillWindow& win, bool evenOdd,
                                   const std::vector<double>& cpu, Stats& st) {
  const auto levels = TessEvaluator::RasteriseAA(sinkAA, win.x0, win.y0, win.x1 - win.x0, win.y1 - win.y0, evenOdd);
  long edges = 0, within = 0;
  for (size_t i = 0; i < cpu.size(); ++i) {
    const int32_t want = static_cast<int32_t>(std::lround(cpu[i] * 255));
    if (cpu[i] >= 1.0) {
      if (levels[i] != 255) ++st.interiorMisses;
    } else if (cpu[i] > 0 || levels[i] > 0) {
      ++edges;
      if (std::abs(levels[i] - want) <= 32) ++within;
      else if (levels[i] > want) ++st.over;
    }
  }
  // Pixels whose centre lies outside the path (CPU coverage below one half): the fringe's ramp.
  for (size_t i = 0; i < cpu.size(); ++i) {
    if (cpu[i] > 0 && cpu[i] < 0.5) {
      ++st.centreOutside;
      if (std::abs(levels[i] - static_cast<int32_t>(std::lround(cpu[i] * 255))) <= 32) ++st.centreOutsideWithin;
    }
  }
  st.edgePixels += edges;
  st.edgeWithin += within;
  if (edges > 0 && within < 0.99 * edges) ++st.aaMisses;
  return {edges, within};
}

// Every fill harvested from the first pages of the reference sample (encrypted files left out),
// with its file and the page's pixel size; the files and fills are counted in `st`.
template <class Fill>
void ForEachSampledFill(Stats& st, Fill&& fill) {
  for (const auto* sampled : mira::testkit::ReferenceSample(4)) {
    const auto& file = *sampled;
    if (Encrypted(file)) continue;
    int32_t pw = 0, ph = 0;
    const auto paths = HarvestFirstPage(file.path.string(), kDpi, pw, ph);
    if (paths.empty()) continue;
    ++st.files;
    for (const auto& h : paths) {
      if (!h.fill) continue;
      ++st.fills;
      fill(file, h, pw, ph);
    }
  }
}

TEST(BezierTessellatorCorpus, HarvestedFillsMatchTheCpuRasteriser) {
  const auto& corpus = Corpus();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  Stats st;
  CBezierTessellator plain, aa;
  uint8_t opts = 0;
  aa.GetOptions(0, &opts);
  aa.SetOptions(0, opts | BTESS::kBTessAntiAlias);
  ForEachSampledFill(st, [&](const CorpusFile& file, const HarvestedPath& h, int32_t pw, int32_t ph) {
    RoadInput in = ToRoad(h);
    if (in.road == Road::kNone) return;
    const FillWindow win = FillWindowOf(in, pw, ph);
    if (win.empty()) return;
    RecordingTessSink sinkPlain, sinkAA, again;
    const auto start = std::chrono::steady_clock::now();
    int32_t ok;
    if (in.road == Road::kPolygon) {
      const uint32_t n = static_cast<uint32_t>(in.corners.size() / 2);
      ok = plain.FillPolygon(in.corners.data(), n, sinkPlain);
      if (ok == 1) {
        aa.FillPolygon(in.corners.data(), n, sinkAA);
        plain.FillPolygon(in.corners.data(), n, again);
      }
    } else {
      ok = plain.FillSimplePath(in.path, sinkPlain, 0.01f, nullptr);
      if (ok == 1) {
        aa.FillSimplePath(in.path, sinkAA, 0.01f, nullptr);
        plain.FillSimplePath(in.path, again, 0.01f, nullptr);
      }
    }
    st.slowestMs = std::max(
        st.slowestMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / 3);
    if (ok != 1) {
      ++st.refused;
      return;
    }
    ++st.accepted;
    if (again.triangles != sinkPlain.triangles || again.vertices.size() != sinkPlain.vertices.size()) ++st.unstable;
    if (win.tooLarge()) {
      ++st.large;
      return;
    }
    const auto [cpu, cpuSampledArea, area, overlap] = SampleFill(h, sinkPlain, win, in.evenOdd, st);
    double cpuArea = 0;
    for (double c : cpu) cpuArea += c;
    if (std::fabs(area - cpuSampledArea) > std::max(0.005 * cpuSampledArea, 1.0)) {
      ++st.areaMisses;
      ADD_FAILURE() << file.rel << ": area " << area << " against " << cpuSampledArea << " (exact " << cpuArea << ", road "
                    << static_cast<int>(in.road) << ", " << h.points.size() << " points, even-odd " << in.evenOdd
                    << ")";
      for (const auto& p : in.path.points) std::cout << p.kind << " " << p.x << " " << p.y << "\n";
    }
    if (overlap > 0.001 * area + 0.05) {
      ++st.overlapMisses;
      ADD_FAILURE() << file.rel << ": overlap " << overlap << " of " << area;
    }
    const auto [edges, within] = TallyAAEdges(sinkAA, win, in.evenOdd, cpu, st);
    if (in.road == Road::kSimple) st.simpleEdges += edges, st.simpleWithin += within;
  });
  std::cout << "files " << st.files << ", fills " << st.fills << ", accepted " << st.accepted << ", refused "
            << st.refused << ", too large to evaluate " << st.large << "\n"
            << "area misses " << st.areaMisses << ", overlap misses " << st.overlapMisses << ", unstable "
            << st.unstable << ", worst relative area difference " << st.worstAreaError << "\n"
            << "anti-aliased: interior pixels not 255: " << st.interiorMisses << "; edge pixels within 32 levels "
            << st.edgeWithin << " of " << st.edgePixels << " (" << st.over << " of the others above the CPU fill); paths under 99%: " << st.aaMisses << "\n"
            << "  simple-path road: " << st.simpleWithin << " of " << st.simpleEdges
            << "; pixels under half covered: " << st.centreOutsideWithin << " of " << st.centreOutside << "\n"
            << "slowest path " << st.slowestMs << " ms\n";
  EXPECT_GT(st.accepted, 0);
  EXPECT_EQ(st.unstable, 0);
  EXPECT_EQ(st.interiorMisses, 0);
  EXPECT_EQ(st.areaMisses, 0);
  EXPECT_EQ(st.overlapMisses, 0);
}

// Every harvested fill (several contours, self-intersections and curves included) through the
// general fill with the page's fill rule: anti-aliasing off, the triangles cover the CPU
// rasteriser's 16 x 16 coverage and do not overlap; anti-aliasing on, the interior stays opaque and
// the edge pixels are counted against the CPU anti-aliased fill. Paths the fill gives up on are
// listed (the polygon-fill adapter's scanline fill takes them).
// The exact area the triangles of an anti-aliasing-free fill cover: interior triangles whole,
// curve triangles two thirds (the inside of the curve) or one third (the outside, flipped).
double ExactArea(const RecordingTessSink& sink) {
  double area = 0;
  for (size_t t = 0; t + 2 < sink.triangles.size(); t += 3) {
    const auto& a = sink.vertices[sink.triangles[t]];
    const auto& b = sink.vertices[sink.triangles[t + 1]];
    const auto& c = sink.vertices[sink.triangles[t + 2]];
    const double whole = std::fabs(TessEvaluator::Cross(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y)) / 2;
    if (a.aaV == -20000.0f && b.aaV == -20000.0f && c.aaV == -20000.0f) area += whole;
    else area += (a.aaV >= 10000 ? 1.0 / 3 : 2.0 / 3) * whole;
  }
  return area;
}

TEST(BezierTessellatorCorpus, HarvestedFillsThroughTheGeneralFill) {
  const auto& corpus = Corpus();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  Stats st;
  int raised = 0, curved = 0, multi = 0, exactMisses = 0;
  CBezierTessellator plain, aa;
  aa.SetOptions(0, BTESS::kBTessAntiAlias);
  ForEachSampledFill(st, [&](const CorpusFile& file, const HarvestedPath& h, int32_t pw, int32_t ph) {
    RoadInput in = ToRoad(h);
    const int32_t rule = in.evenOdd ? 1 : 0;
    RecordingTessSink sinkPlain, sinkAA, again;
    const auto start = std::chrono::steady_clock::now();
    try {
      plain.FillPath(in.path, sinkPlain, rule, 0.01f);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      st.slowestMs = std::max(st.slowestMs, ms);
      aa.FillPath(in.path, sinkAA, rule, 0.01f);
      plain.FillPath(in.path, again, rule, 0.01f);
    } catch (const BTESS::BTessBaseException& e) {
      ++raised;
      std::cout << "given up: " << file.rel << " (" << h.points.size() << " points, code " << e.code() << ": "
                << e.message() << ")\n";
      return;
    }
    ++st.accepted;
    bool hasCurve = false;
    int moves = 0;
    for (const auto& p : h.points) {
      hasCurve |= p.kind == velloria::imaging_model::kPathCubic;
      moves += p.kind == velloria::imaging_model::kPathMove;
    }
    curved += hasCurve;
    multi += moves > 1;
    if (again.triangles != sinkPlain.triangles || again.vertices.size() != sinkPlain.vertices.size()) ++st.unstable;
    const FillWindow win = FillWindowOf(in, pw, ph);
    if (win.empty()) return;
    if (win.tooLarge()) {
      ++st.large;
      return;
    }
    const auto [x0, y0, x1, y1] = win;
    const int32_t w = x1 - x0, ht = y1 - y0;
    const auto [cpu, cpuSampledArea, area, overlap] = SampleFill(h, sinkPlain, win, in.evenOdd, st);
    // The general fill works on the device points snapped to the 1/32 pixel grid, whose odd
    // steps are exactly the sample rows and columns of the 16 x 16 evaluation: on thin shapes the
    // sampled areas then differ by whole sample rows. The exact area of the triangles is held
    // against the CPU rasteriser's exact coverage of the snapped path; the sampled comparison
    // with the path as given is counted.
    HarvestedPath snapped = h;
    snapped.matrix = velloria::imaging_model::Matrix{};
    for (size_t k = 0; k < snapped.points.size(); ++k) {
      snapped.points[k].x = BTESS::CShapeSink::Snap(in.path.points[k].x);
      snapped.points[k].y = BTESS::CShapeSink::Snap(in.path.points[k].y);
    }
    double snappedArea = 0;
    for (double c : CpuCoverage(snapped, x0, y0, w, ht)) snappedArea += c;
    const double exact = ExactArea(sinkPlain);
    // (Only for paths that lie inside the page, where the window holds all of them.)
    const bool whole = in.box[0] >= x0 && in.box[1] >= y0 && in.box[2] <= x1 && in.box[3] <= y1;
    if (whole && std::fabs(exact - snappedArea) > std::max(0.005 * snappedArea, 1.0)) {
      ++exactMisses;
      ADD_FAILURE() << file.rel << ": exact area " << exact << " against " << snappedArea << " (" << h.points.size()
                    << " points, even-odd " << in.evenOdd << ")";
    }
    if (std::fabs(area - cpuSampledArea) > std::max(0.005 * cpuSampledArea, 1.0)) {
      ++st.areaMisses;
      std::cout << "sampled area miss: " << file.rel << ": area " << area << " against " << cpuSampledArea << " (" << h.points.size()
                    << " points, even-odd " << in.evenOdd << ")";
      std::cout << "\n";
    }
    if (overlap > 0.001 * area + 0.05) {
      ++st.overlapMisses;
      ADD_FAILURE() << file.rel << ": overlap " << overlap << " of " << area << " (" << h.points.size()
                    << " points, even-odd " << in.evenOdd << ", curved " << hasCurve << ")";
    }
    TallyAAEdges(sinkAA, win, in.evenOdd, cpu, st);
  });
  std::cout << "files " << st.files << ", fills " << st.fills << ", filled " << st.accepted << " (curved " << curved
            << ", several contours " << multi << "), given up " << raised << ", too large to evaluate " << st.large
            << "\n"
            << "exact area misses " << exactMisses << ", sampled area misses " << st.areaMisses << ", overlap misses "
            << st.overlapMisses << ", unstable " << st.unstable
            << ", worst relative area difference " << st.worstAreaError << "\n"
            << "anti-aliased: interior pixels not 255: " << st.interiorMisses << "; edge pixels within 32 levels "
            << st.edgeWithin << " of " << st.edgePixels << "; paths under 99%: " << st.aaMisses << "\n"
            << "slowest path " << st.slowestMs << " ms\n";
  EXPECT_GT(st.accepted, 0);
  EXPECT_EQ(st.unstable, 0);
  EXPECT_EQ(st.interiorMisses, 0);
  EXPECT_EQ(exactMisses, 0);
  EXPECT_EQ(st.overlapMisses, 0);
}

// The stroke bounds a path record computes (exact or approximate) hold the outline the CPU stroker
// makes of the same harvested stroke, in path units.
TEST(BezierTessellatorCorpus, StrokeBoundsHoldTheCpuStrokeOutline) {
  const auto& corpus = Corpus();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  namespace im = velloria::imaging_model;
  int strokes = 0, checked = 0;
  for (const auto& file : corpus) {
    if (!InSweep(file) || Encrypted(file)) continue;
    int32_t pw = 0, ph = 0;
    for (const auto& h : HarvestFirstPage(file.path.string(), kDpi, pw, ph)) {
      if (!h.stroke || h.dashed || !(h.lineWidth > 0)) continue;
      ++strokes;
      std::vector<uint32_t> ops;
      std::vector<float> pts;
      for (const auto& p : h.points) {
        ops.push_back(static_cast<uint32_t>(p.kind));
        pts.insert(pts.end(), {p.x, p.y});
      }
      gpu::TessStrokeStyle* style = nullptr;
      const uint32_t cap = static_cast<uint32_t>(h.lineCap), join = static_cast<uint32_t>(h.lineJoin);
      gpu::TessPath::SetStrokeStyle(&style, h.lineWidth, 0, 0, nullptr, cap, cap, join, h.miterLimit, 1, 0.75f);
      gpu::TessPath* path = nullptr;
      gpu::TessPath::SetPath(&path, static_cast<uint32_t>(ops.size()), pts.data(), ops.data(), false, &style, -1,
                             false);
      if (!path->BoundsValid() || path->count < 2) {
        gpu::TessPath::DestroySlot(&path);
        continue;
      }
      velloria::TransientHeap heap(16384, 4096);
      velloria::pdf::render::StrokeParams params;
      params.width = h.lineWidth;
      params.miter_limit = h.miterLimit;
      params.join = h.lineJoin;
      params.cap = h.lineCap;
      auto* st = heap.New<im::stroker::StrokeState>(heap, params, im::IntRect{-100000, -100000, 100000, 100000},
                                                   h.matrix, im::PathRange(h.points.data(), h.points.size()));
      if (im::stroker::StrokePath(*st) == im::stroker::kStrokeOutline) {
        ++checked;
        // Rounding of the outline: a thousandth of the width.
        const float slack = 1e-3f * h.lineWidth + 1e-3f;
        for (size_t i = 0; i < st->output.size(); ++i) {
          const auto& p = st->output.data()[i];
          if (p.kind == im::kPathClose) continue;
          const bool inside = p.x >= path->bounds[0] - slack && p.x <= path->bounds[2] + slack &&
                              p.y >= path->bounds[1] - slack && p.y <= path->bounds[3] + slack;
          if (!inside) {
            ADD_FAILURE() << file.rel << ": outline point " << p.x << ", " << p.y << " outside " << path->bounds[0]
                          << " " << path->bounds[1] << " " << path->bounds[2] << " " << path->bounds[3]
                          << " (width " << h.lineWidth << ", join " << h.lineJoin << ", cap " << h.lineCap
                          << ", miter " << h.miterLimit << ")";
            break;
          }
        }
      }
      gpu::TessPath::DestroySlot(&path);
      if (HasFailure()) return;
    }
  }
  std::cout << "strokes " << strokes << ", outlines checked " << checked << "\n";
  EXPECT_GT(checked, static_cast<int>(SweepShare(100)));
}

// Hairlines of the harvested pages (device width up to one pixel, straight, undashed) drawn by the
// thin stroker: the triangles cover the centre line the CPU strokes, and no vertex lies farther from
// it than the drawn edge (half width + 1, times the miter limit at joins).
TEST(BezierTessellatorCorpus, HairlinesFollowTheCentreLine) {
  const auto& corpus = Corpus();
  if (corpus.empty()) GTEST_SKIP() << "no corpus";
  int strokes = 0, uncovered = 0, far = 0, samples = 0;
  CBezierTessellator tess;
  for (const auto& file : corpus) {
    if (!InSweep(file) || Encrypted(file)) continue;
    int32_t pw = 0, ph = 0;
    for (const auto& h : HarvestFirstPage(file.path.string(), kDpi, pw, ph)) {
      if (!h.stroke || h.dashed) continue;
      const auto& m = h.matrix;
      const float scale = std::sqrt(std::fabs(m.a * m.d - m.b * m.c));
      const float width = h.lineWidth * scale;
      if (!(width <= 1)) continue;
      DevicePath path;
      bool straight = true;
      for (const auto& p : h.points) {
        straight &= p.kind != velloria::imaging_model::kPathCubic;
        path.points.push_back({m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f, p.kind});
      }
      if (!straight || path.points.size() > 2000) continue;
      ++strokes;
      RecordingTessSink sink;
      tess.StrokeThinPath(path, sink, width, static_cast<uint32_t>(h.lineCap), static_cast<uint32_t>(h.lineJoin),
                          h.miterLimit, 0);
      // The centre line's segments (with the closing lines).
      std::vector<std::array<float, 4>> lines;
      float sx = 0, sy = 0, cx = 0, cy = 0;
      for (const auto& p : path.points) {
        if (p.kind == velloria::imaging_model::kPathMove) {
          sx = cx = p.x, sy = cy = p.y;
        } else {
          const float x = p.kind == velloria::imaging_model::kPathClose ? sx : p.x;
          const float y = p.kind == velloria::imaging_model::kPathClose ? sy : p.y;
          lines.push_back({cx, cy, x, y});
          cx = x, cy = y;
        }
      }
      const float g = std::max(width * 0.5f, 0.0005f) + 1;
      const float reach = g * std::max(1.0f, h.miterLimit) + 0.1f;
      for (const auto& v : sink.vertices) {
        double best = 1e30;
        for (const auto& l : lines) {
          const double dx = l[2] - l[0], dy = l[3] - l[1], len2 = dx * dx + dy * dy;
          const double t = len2 == 0 ? 0 : std::clamp(((v.x - l[0]) * dx + (v.y - l[1]) * dy) / len2, 0.0, 1.0);
          best = std::min(best, std::hypot(v.x - (l[0] + t * dx), v.y - (l[1] + t * dy)));
        }
        if (best > reach + (h.lineCap == 2 ? g : 0.0f)) ++far;
      }
      for (const auto& l : lines) {
        const double len = std::hypot(l[2] - l[0], l[3] - l[1]);
        if (len < 2) continue;
        for (double t = 0.1; t < 0.95; t += 0.2) {
          const double x = l[0] + t * (l[2] - l[0]), y = l[1] + t * (l[3] - l[1]);
          ++samples;
          bool covered = false;
          for (size_t k = 0; k + 2 < sink.triangles.size() && !covered; k += 3) {
            const auto& a = sink.vertices[sink.triangles[k]];
            const auto& b = sink.vertices[sink.triangles[k + 1]];
            const auto& c = sink.vertices[sink.triangles[k + 2]];
            const double area = TessEvaluator::Cross(b.x - a.x, b.y - a.y, c.x - a.x, c.y - a.y);
            if (area == 0) continue;
            const double la = TessEvaluator::Cross(b.x - x, b.y - y, c.x - x, c.y - y) / area;
            const double lb = TessEvaluator::Cross(c.x - x, c.y - y, a.x - x, a.y - y) / area;
            covered = la >= -1e-6 && lb >= -1e-6 && la + lb <= 1 + 1e-6;
          }
          if (!covered) ++uncovered;
        }
      }
    }
  }
  std::cout << "hairlines " << strokes << ", centre-line samples " << samples << ", uncovered " << uncovered
            << ", vertices beyond the drawn edge " << far << "\n";
  // Hairlines gather in a few files: a sparse sample may hold only a handful.
  EXPECT_GT(strokes, CorpusStride() == 1 ? 100 : 0);
  EXPECT_EQ(uncovered, 0);
  EXPECT_EQ(far, 0);
}

}  // namespace
