// Triangulation of one simple polygon ring (already flattened and in device space) into triangles
// whose corners are vertices the caller has written to the tessellation output. The triangulator
// never writes vertices itself except for the optional spread outline: it talks to the output
// through a `SeidelHook`. Every geometric or memory trouble is a false result, never an exception;
// the caller rolls the output back and tries another route.
#pragma once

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
  virtual int Triangulate(uint32_t& triangles, uint32_t orientation) = 0;
};

namespace detail {

template <typename T>
struct Vertex {
  T x = 0, y = 0;
  uint32_t index = 0;
  Vertex* prev = nullptr;
  Vertex* next = nullptr;
};

template <typename T>
class SeidelPrivate final : public Seidel {
 public:
  // Rings longer than this are left to the scanline tessellator (the ear search is quadratic).
  static constexpr uint32_t kMaxRing = 2048;

  explicit SeidelPrivate(SeidelHook* hook) : hook_(hook) {}
  void Reserve(uint32_t count) override;
  void AddVertex(double x, double y, uint32_t index) override;
  void Clear() override { vertices_.clear(); }
  int Triangulate(uint32_t& triangles, uint32_t orientation) override;

 private:
  bool Spread(Vertex<T>* first, bool ccw);
  bool CutEars(Vertex<T>* first, uint32_t m, uint32_t& triangles);
  void Emit(const Vertex<T>* a, const Vertex<T>* b, const Vertex<T>* c, uint32_t& triangles);

  SeidelHook* hook_;
  std::vector<Vertex<T>> vertices_;
  std::vector<Vertex<T>> spread_;
};

extern template class SeidelPrivate<float>;

}  // namespace detail
}  // namespace gpu
