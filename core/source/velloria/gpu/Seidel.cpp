#include "velloria/gpu/Seidel.h"

#include <cmath>
#include <new>

namespace gpu::detail {

namespace {

constexpr float kSamePoint = 0.01f;

bool Near(float ax, float ay, float bx, float by) {
  return std::fabs(ax - bx) < kSamePoint && std::fabs(ay - by) < kSamePoint;
}

template <typename T>
double Cross(const Vertex<T>* a, const Vertex<T>* b, const Vertex<T>* c) {
  return (double(b->x) - a->x) * (double(c->y) - a->y) - (double(b->y) - a->y) * (double(c->x) - a->x);
}

template <typename T>
bool Same(const Vertex<T>* a, const Vertex<T>* b) {
  return a->x == b->x && a->y == b->y;
}

// Closed segment intersection of p1p2 and q1q2.
template <typename T>
bool Touch(const Vertex<T>* p1, const Vertex<T>* p2, const Vertex<T>* q1, const Vertex<T>* q2) {
  const double d1 = Cross(q1, q2, p1), d2 = Cross(q1, q2, p2);
  const double d3 = Cross(p1, p2, q1), d4 = Cross(p1, p2, q2);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  auto within = [](const Vertex<T>* a, const Vertex<T>* b, const Vertex<T>* p) {
    return std::fmin(a->x, b->x) <= p->x && p->x <= std::fmax(a->x, b->x) && std::fmin(a->y, b->y) <= p->y &&
           p->y <= std::fmax(a->y, b->y);
  };
  return (d1 == 0 && within(q1, q2, p1)) || (d2 == 0 && within(q1, q2, p2)) || (d3 == 0 && within(p1, p2, q1)) ||
         (d4 == 0 && within(p1, p2, q2));
}

// A ring whose non-neighbouring edges meet anywhere is not simple: this route refuses it.
template <typename T>
bool IsSimple(Vertex<T>* first, uint32_t m) {
  std::vector<Vertex<T>*> ring;
  ring.reserve(m);
  Vertex<T>* v = first;
  for (uint32_t i = 0; i < m; ++i, v = v->next) ring.push_back(v);
  for (uint32_t i = 0; i < m; ++i) {
    const Vertex<T>* a = ring[i];
    const Vertex<T>* b = a->next;
    for (uint32_t j = i + 2; j < m; ++j) {
      if (i == 0 && j == m - 1) continue;  // neighbours through the closing edge
      if (Touch(a, b, ring[j], ring[j]->next)) return false;
    }
  }
  return true;
}

// Strictly or on the boundary of the counter-clockwise triangle abc.
template <typename T>
bool InTriangle(const Vertex<T>* a, const Vertex<T>* b, const Vertex<T>* c, const Vertex<T>* p) {
  return Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0;
}

}  // namespace

template <typename T>
void SeidelPrivate<T>::Reserve(uint32_t count) {
  if (count > vertices_.capacity()) vertices_.reserve(count);
}

template <typename T>
void SeidelPrivate<T>::AddVertex(double x, double y, uint32_t index) {
  Vertex<T> v;
  v.x = static_cast<T>(x);
  v.y = static_cast<T>(y);
  v.index = index;
  vertices_.push_back(v);
}

template <typename T>
void SeidelPrivate<T>::Emit(const Vertex<T>* a, const Vertex<T>* b, const Vertex<T>* c, uint32_t& triangles) {
  hook_->AddIndex(a->index);
  hook_->AddIndex(b->index);
  hook_->AddIndex(c->index);
  ++triangles;
}

template <typename T>
int SeidelPrivate<T>::Triangulate(uint32_t& triangles, uint32_t orientation) try {
  triangles = 0;
  size_t n = vertices_.size();
  while (n > 0 && Near(vertices_[n - 1].x, vertices_[n - 1].y, vertices_[0].x, vertices_[0].y)) --n;
  if (n < 3) return 1;
  if (n > kMaxRing) return 0;

  // The ring, without points lying on (within 0.01 of) the point before them.
  uint32_t m = 1;
  float minX = vertices_[0].x, minY = vertices_[0].y;
  Vertex<T>* last = &vertices_[0];
  for (size_t i = 1; i < n; ++i) {
    Vertex<T>* v = &vertices_[i];
    if (Near(v->x, v->y, last->x, last->y)) continue;
    last->next = v;
    v->prev = last;
    last = v;
    ++m;
    minX = std::fmin(minX, v->x);
    minY = std::fmin(minY, v->y);
  }
  Vertex<T>* first = &vertices_[0];
  last->next = first;
  first->prev = last;

  bool ccw = orientation == kCounterClockwise;
  if (orientation == kDetermine) {
    double s1 = 0, s2 = 0;
    Vertex<T>* v = first;
    for (uint32_t i = 0; i < m; ++i, v = v->next) {
      s1 += (double(v->prev->y) - minY) * (double(v->x) - minX);
      s2 += (double(v->prev->x) - minX) * (double(v->y) - minY);
    }
    if (std::fabs(static_cast<float>(s2 - s1)) < 1e-5f) return 0;
    ccw = s2 >= s1;
  }

  if (hook_->WantsSpread()) {
    if (!Spread(first, ccw)) return 0;
    m = static_cast<uint32_t>(vertices_.size());
    first = m ? &vertices_[0] : nullptr;
    ccw = true;
  }
  if (m < 3) return 1;
  if (m == 3) {
    Emit(first, first->next, first->next->next, triangles);
    return 1;
  }
  if (!ccw) {
    Vertex<T>* v = first;
    for (uint32_t i = 0; i < m; ++i) {
      Vertex<T>* next = v->next;
      v->next = v->prev;
      v->prev = next;
      v = next;
    }
  }
  if (!IsSimple(first, m)) return 0;
  if (!CutEars(first, m, triangles)) {
    triangles = 0;
    return 0;
  }
  return 1;
} catch (const std::bad_alloc&) {
  triangles = 0;
  return 0;
}

// Ear cutting of a simple counter-clockwise ring: a convex corner whose triangle holds no other
// ring vertex is cut off. Only reflex (or straight) corners can lie inside an ear of a simple ring.
template <typename T>
bool SeidelPrivate<T>::CutEars(Vertex<T>* first, uint32_t m, uint32_t& triangles) {
  Vertex<T>* a = first;
  uint32_t left = m, stalled = 0;
  while (left > 3) {
    Vertex<T>* p = a->prev;
    Vertex<T>* n = a->next;
    const double turn = Cross(p, a, n);
    bool ear = turn > 0;
    if (ear) {
      for (Vertex<T>* v = n->next; v != p; v = v->next) {
        if (Cross(v->prev, v, v->next) > 0) continue;
        if (Same(v, p) || Same(v, a) || Same(v, n)) continue;
        if (InTriangle(p, a, n, v)) {
          ear = false;
          break;
        }
      }
    }
    // A straight corner is cut once no proper ear is left (it adds no area).
    if (!ear && turn == 0 && stalled >= left) ear = true;
    if (ear) {
      Emit(p, a, n, triangles);
      p->next = n;
      n->prev = p;
      --left;
      stalled = 0;
      a = p;
      continue;
    }
    if (++stalled >= 2 * left) return false;
    a = n;
  }
  Emit(a->prev, a, a->next, triangles);
  return true;
}

template <typename T>
bool SeidelPrivate<T>::Spread(Vertex<T>* first, bool ccw) {
  hook_->RestoreOutput();
  const bool half = hook_->WantsHalfSpread() != 0;
  const double d1 = half ? 0.1591005 : 0.3182011;
  const double d2 = half ? 0.225 : 0.45;
  spread_.clear();
  std::vector<Vertex<T>*> ring;
  for (Vertex<T>* v = first;;) {
    ring.push_back(v);
    v = v->next;
    if (v == first) break;
  }
  spread_.reserve(3 * ring.size() / 2 + 1);
  auto unit = [](const Vertex<T>* a, const Vertex<T>* b, double& ux, double& uy) {
    ux = double(b->x) - a->x;
    uy = double(b->y) - a->y;
    const double len = std::sqrt(ux * ux + uy * uy);
    if (len > 0) {
      ux /= len;
      uy /= len;
    } else {
      ux = uy = 0;
    }
  };
  auto normal = [ccw](double ux, double uy, double& nx, double& ny) {
    nx = ccw ? uy : -uy;
    ny = ccw ? -ux : ux;
  };
  auto add = [&](double x, double y) {
    Vertex<T> w;
    w.x = static_cast<T>(x);
    w.y = static_cast<T>(y);
    w.index = hook_->AddVertex(w.x, w.y);
    spread_.push_back(w);
  };
  double ix, iy;
  unit(first->prev, first, ix, iy);
  for (Vertex<T>* v : ring) {
    double ox, oy;
    unit(v, v->next, ox, oy);
    if (ox == 0 && oy == 0) continue;
    double nix, niy, nox, noy;
    normal(ix, iy, nix, niy);
    normal(ox, oy, nox, noy);
    const double e = -(ix * ox + iy * oy);
    if (e >= 0.57736) {
      add(v->x + d1 * (nix + ix), v->y + d1 * (niy + iy));
      add(v->x + d1 * (nox - ox), v->y + d1 * (noy - oy));
    } else {
      const double k = e >= 0 ? 1.4142 : 1.0;
      add(v->x + d2 * k * (nix + nox), v->y + d2 * k * (niy + noy));
    }
    ix = ox;
    iy = oy;
  }
  vertices_.swap(spread_);
  const size_t k = vertices_.size();
  for (size_t i = 0; i < k; ++i) {
    Vertex<T>& v = vertices_[i];
    Vertex<T>* next = &vertices_[(i + 1) % k];
    Vertex<T>* prev = &vertices_[(i + k - 1) % k];
    v.next = ccw ? next : prev;
    v.prev = ccw ? prev : next;
  }
  // The ring must start at record 0 in its own order: a clockwise input's spread runs backwards.
  return true;
}

template class SeidelPrivate<float>;

}  // namespace gpu::detail
