#include "velloria/gpu/ScanPolygon.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "velloria/runtime/Error.h"

namespace gpu {

namespace {

double Snap(double v) { return std::rint(v / ScanPolygon::kGrid) * ScanPolygon::kGrid; }

}  // namespace

void ScanPolygon::Clear() {
  edges_.clear();
  open_ = false;
  bad_ = false;
}

void ScanPolygon::AddEdge(double x0, double y0, double x1, double y1) {
  if (y0 == y1) return;  // horizontal edges bound no span
  if (edges_.size() >= kMaxEdges) {
    bad_ = true;
    return;
  }
  if (y0 < y1) edges_.push_back({x0, y0, x1, y1, 1});
  else edges_.push_back({x1, y1, x0, y0, -1});
}

void ScanPolygon::MoveTo(double x, double y) {
  Close();
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e9 || std::fabs(y) > 1e9) bad_ = true;
  startX_ = lastX_ = Snap(x);
  startY_ = lastY_ = Snap(y);
  open_ = true;
}

void ScanPolygon::LineTo(double x, double y) {
  if (!open_) MoveTo(lastX_, lastY_);
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e9 || std::fabs(y) > 1e9) {
    bad_ = true;
    return;
  }
  x = Snap(x), y = Snap(y);
  AddEdge(lastX_, lastY_, x, y);
  lastX_ = x, lastY_ = y;
}

void ScanPolygon::Close() {
  if (!open_) return;
  AddEdge(lastX_, lastY_, startX_, startY_);
  lastX_ = startX_, lastY_ = startY_;
  open_ = false;
}

int ScanPolygon::Fill(Tessellator& output, int32_t winding) {
  Close();
  if (bad_) return 0;
  const TessOutputMark start = output.Mark();
  try {
    if (Decompose(output, winding)) return 1;
  } catch (const std::bad_alloc&) {
    output.RewindTo(start);
    velloria::ThrowRuntimeError(0);
  } catch (...) {
    output.RewindTo(start);
    throw;
  }
  output.RewindTo(start);
  return 0;
}

int ScanPolygon::Decompose(Tessellator& output, int32_t winding) {
  if (edges_.empty()) return 1;
  std::sort(edges_.begin(), edges_.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  std::vector<double> ys;
  ys.reserve(2 * edges_.size());
  for (const Edge& e : edges_) {
    ys.push_back(e.y0);
    ys.push_back(e.y1);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

  std::vector<const Edge*> active;
  std::vector<double> cuts;
  std::vector<std::pair<double, const Edge*>> order;
  size_t next = 0;
  uint64_t pairTests = 0;
  for (size_t b = 0; b + 1 < ys.size(); ++b) {
    const double ya = ys[b], yb = ys[b + 1];
    // Edges leave when they end at or above this beam's bottom; new ones start at its bottom.
    active.erase(std::remove_if(active.begin(), active.end(), [ya](const Edge* e) { return e->y1 <= ya; }),
                 active.end());
    while (next < edges_.size() && edges_[next].y0 <= ya) active.push_back(&edges_[next++]);
    if (active.empty()) continue;

    // Crossings inside the beam cut it further.
    cuts.assign({ya, yb});
    const size_t k = active.size();
    pairTests += static_cast<uint64_t>(k) * (k - 1) / 2;
    if (pairTests > kMaxPairTests) return 0;
    for (size_t i = 0; i < k; ++i) {
      const double ai = active[i]->XAt(ya), bi = active[i]->XAt(yb);
      for (size_t j = i + 1; j < k; ++j) {
        const double da = ai - active[j]->XAt(ya), db = bi - active[j]->XAt(yb);
        if ((da < 0 && db > 0) || (da > 0 && db < 0)) {
          const double y = ya + (yb - ya) * (da / (da - db));
          if (y > ya && y < yb) cuts.push_back(y);
        }
      }
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    for (size_t c = 0; c + 1 < cuts.size(); ++c) {
      const double y0 = cuts[c], y1 = cuts[c + 1];
      const double mid = (y0 + y1) / 2;
      order.clear();
      for (const Edge* e : active) order.emplace_back(e->XAt(mid), e);
      std::sort(order.begin(), order.end(),
                [](const auto& p, const auto& q) { return p.first < q.first; });
      int32_t wind = 0;
      const Edge* left = nullptr;
      for (const auto& [x, e] : order) {
        const bool wasIn = winding == kEvenOdd ? (wind & 1) != 0 : wind != 0;
        wind += e->dir;
        const bool isIn = winding == kEvenOdd ? (wind & 1) != 0 : wind != 0;
        if (!wasIn && isIn) {
          left = e;
        } else if (wasIn && !isIn && left) {
          const float fy0 = static_cast<float>(y0), fy1 = static_cast<float>(y1);
          const uint32_t v0 = output.AddVertex(static_cast<float>(left->XAt(y0)), fy0);
          const uint32_t v1 = output.AddVertex(static_cast<float>(e->XAt(y0)), fy0);
          const uint32_t v2 = output.AddVertex(static_cast<float>(e->XAt(y1)), fy1);
          const uint32_t v3 = output.AddVertex(static_cast<float>(left->XAt(y1)), fy1);
          for (uint32_t i : {v0, v1, v2, v0, v2, v3}) output.AddIndex(i);
          left = nullptr;
        }
      }
    }
  }
  return 1;
}

}  // namespace gpu
