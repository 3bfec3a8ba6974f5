// Triangulation of one simple polygon ring (already flattened and in device space) into triangles
// whose corners are vertices the caller has written to the tessellation output. The triangulator
// never writes vertices itself except for the optional spread outline: it talks to the output
// through a `SeidelHook`. Every geometric trouble is a false result, never an exception; the caller
// rolls the output back and tries another route.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gpu {

class SeidelHook {
 public:
  virtual ~SeidelHook() = default;
  virtual void AddIndex(uint32_t index) = 0;
  virtual void SaveOutput() = 0;
  virtual void RestoreOutput() = 0;
  virtual uint32_t AddVertex(float x, float y) = 0;
  virtual uint8_t WantsSpread() = 0;
  virtual uint8_t WantsHalfSpread() = 0;
};

class Seidel {
 public:
  enum Orientation : uint32_t { kClockwise = 0, kCounterClockwise = 1, kDetermine = 2 };
  virtual ~Seidel() = default;
  virtual void Reserve(uint32_t count) = 0;
  virtual void AddVertex(double x, double y, uint32_t index) = 0;
  virtual void Clear() = 0;
  // 1 on success, 0 on failure; `triangles` counts the triangles emitted (0 on failure).
  // std::bad_alloc passes through when storage cannot be had.
  virtual int Triangulate(uint32_t& triangles, uint32_t orientation) = 0;
};

namespace detail {

template <typename T>
struct Vertex {
  T x = 0, y = 0;
  uint32_t index = 0;
  Vertex* prev = nullptr;
  Vertex* next = nullptr;
  uint8_t inserted = 0;
  int32_t root = -1;  // query node the point's location is searched from
  // Fan pairs: a piece arriving from arrival[k] leaves towards departure[k].
  Vertex* arrival[4] = {};
  Vertex* departure[4] = {};
  uint32_t pairs = 0;
  Vertex* walkPrev = nullptr;
  Vertex* walkNext = nullptr;

  // Splits the pair whose corner holds w so that pieces pass along v-w; false when the corner
  // cannot be told or a fifth pair would be needed.
  static bool AddDiagonal(Vertex* v, Vertex* w);
};

struct SeidelSegment {
  int32_t upper = -1, lower = -1;  // ring vertex numbers
  float a = 0, b = 0, c = 0;       // a*x + b*y - c > 0: the point is left of the segment
};

struct SeidelTrapezoid {
  float lt = 0, rt = 0, lb = 0, rb = 0;  // left and right x at the top and at the bottom
  int32_t u0 = -1, u1 = -1, d0 = -1, d1 = -1;
  int32_t pendingLeft = -1, pendingRight = -1;
  int32_t lseg = -1, rseg = -1;
  int32_t top = -1, bottom = -1;
  int32_t sink = -1;
  int32_t mergedInto = -1;
  uint8_t visited = 0;
};

struct SeidelQueryNode {
  // A sink whose trapezoid was merged into its upper neighbour leads on to that neighbour's node.
  enum Kind : int32_t { kSink = 0, kSegment = 1, kPoint = 2, kMerged = 3 };
  int32_t kind = kSink;
  int32_t point = -1, segment = -1, trapezoid = -1;
  int32_t first = -1, second = -1;  // below / left, and above-or-at / right-or-on
};

// Fixed-capacity storage: taking a record past the capacity fails instead of growing.
template <typename R>
class SeidelRecordPool {
 public:
  void Reset(size_t capacity) {
    records_.clear();
    records_.reserve(capacity);
    capacity_ = capacity;
  }
  int32_t Take() {
    if (records_.size() >= capacity_) return -1;
    records_.emplace_back();
    return static_cast<int32_t>(records_.size() - 1);
  }
  R& operator[](int32_t i) { return records_[static_cast<size_t>(i)]; }
  size_t size() const { return records_.size(); }
  void Release() {
    records_.clear();
    records_.shrink_to_fit();
  }

 private:
  std::vector<R> records_;
  size_t capacity_ = 0;
};

// Seidel's randomized incremental trapezoidation (segments inserted in a random order into a
// trapezoidal map with a point-location structure), cut by diagonals into one-sided monotone
// pieces that are then cut into triangles. The random order comes from a generator of the
// triangulator's own in its default state, seeded afresh for every polygon: the same ring always
// gives the same triangles, whatever was triangulated before it and on whichever thread.
template <typename T>
class SeidelPrivate final : public Seidel {
 public:
  // Rings longer than this are left to the scanline tessellator (the simplicity check is quadratic).
  static constexpr uint32_t kMaxRing = 4096;

  explicit SeidelPrivate(SeidelHook* hook) : hook_(hook) {}
  void Reserve(uint32_t count) override;
  void AddVertex(double x, double y, uint32_t index) override;
  void Clear() override { vertices_.clear(); }
  int Triangulate(uint32_t& triangles, uint32_t orientation) override;

 private:
  bool Spread(Vertex<T>* first, bool ccw);
  bool Trapezoidate(Vertex<T>* first, uint32_t m, bool ccw, uint32_t& triangles);
  void InitQueryStructure();
  bool AddSegment(int32_t s);
  bool InsertPoint(int32_t v);
  bool SplitTrapezoid(int32_t t, int32_t v);
  bool ThreadSegment(int32_t s, int32_t t);
  void Merge(int32_t part, int32_t into);
  int32_t Locate(int32_t node, int32_t v);
  int32_t Resolve(int32_t trapezoid);
  float XAt(int32_t s, float y) const;
  bool MarkInside(int32_t seed);
  bool TriangulatePiece(Vertex<T>* v, uint32_t& triangles);
  void Emit(const Vertex<T>* a, const Vertex<T>* b, const Vertex<T>* c, uint32_t& triangles);
  bool Below(int32_t a, int32_t b) const;

  SeidelHook* hook_;
  std::vector<Vertex<T>> vertices_;
  std::vector<Vertex<T>> spread_;
  std::vector<Vertex<T>*> ring_;  // ring vertices by number
  std::vector<SeidelSegment> segments_;
  SeidelRecordPool<SeidelTrapezoid> traps_;
  SeidelRecordPool<SeidelQueryNode> nodes_;
  std::vector<int32_t> stack_;
  int32_t first_ = -1;
  int32_t seed_ = -1;
};

extern template class SeidelPrivate<float>;

}  // namespace detail
}  // namespace gpu
