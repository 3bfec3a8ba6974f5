// The client of the scanline polygon tessellator: its callbacks collect each y-monotone strip's
// left and right chains as output vertices; a finished strip is optionally spread outwards by
// 0.45 pixel through a `CFilterSink` and then cut into triangles. Spreading moves a chain point
// only across the fill's own boundary: where a strip meets another strip of the same fill along
// a horizontal seam, points next to the seam move sideways only, so strips never overlap inside
// the fill (a translucent fill shows no darker seams).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "velloria/gpu/ScanPolygon.h"
#include "velloria/gpu/TessPath.h"
#include "velloria/gpu/Tessellator.h"

namespace gpu {

struct TessShapesPoint {
  float x = 0, y = 0;
  uint32_t index = 0;
};

// Where a chain point came from: the contour segment of its edge.
struct TessShapesTag {
  const ScanVertex* lower = nullptr;
  const ScanVertex* upper = nullptr;
};

template <typename Point>
class ISink {
 public:
  virtual ~ISink() = default;
  virtual void BeginLeft(uint32_t count) = 0;
  virtual void EndLeft(std::vector<Point>& chain) = 0;
  virtual void BeginRight(uint32_t count) = 0;
  virtual void EndRight(std::vector<Point>& chain) = 0;
  virtual void AddPoint(float x, float y) = 0;
  virtual void AddFirstPoint(float x, float y) = 0;
  virtual void ReplaceLast(float x, float y) = 0;
  virtual bool Accepts(float x, float y) = 0;
};

template <typename Point, typename Owner>
class CFilterSink final : public ISink<Point> {
 public:
  CFilterSink(Owner& owner, std::vector<Point>& buffer) : owner_(owner), buffer_(buffer) {}
  void BeginLeft(uint32_t count) override { Begin(count); }
  void EndLeft(std::vector<Point>& chain) override { chain.swap(buffer_); }
  void BeginRight(uint32_t count) override { Begin(count); }
  void EndRight(std::vector<Point>& chain) override { chain.swap(buffer_); }
  void AddPoint(float x, float y) override {
    if (!buffer_.empty() && buffer_.back().x == x && buffer_.back().y == y) return;
    AddFirstPoint(x, y);
  }
  void AddFirstPoint(float x, float y) override { buffer_.push_back({x, y, owner_.WriteVertex(x, y)}); }
  void ReplaceLast(float x, float y) override {
    if (buffer_.empty()) return AddFirstPoint(x, y);
    buffer_.back() = {x, y, owner_.WriteVertex(x, y)};
  }
  bool Accepts(float, float y) override { return buffer_.empty() || !(y < buffer_.back().y); }

 private:
  void Begin(uint32_t count) {
    buffer_.clear();
    buffer_.reserve(count);
  }
  Owner& owner_;
  std::vector<Point>& buffer_;
};

struct ShapesStrip {
  ShapesStrip* nextFree = nullptr;
  std::vector<TessShapesPoint> left, right, spare;
  std::vector<TessShapesTag> leftTags, rightTags;
};

class ShapesTessellator {
 public:
  static constexpr uint32_t kNoSpreadFlag = 4;
  static constexpr float kSpread = 0.45f;
  static constexpr size_t kArenaBlock = 4000;
  static constexpr size_t kArenaBudget = 8000;

  explicit ShapesTessellator(Tessellator& output);
  ~ShapesTessellator();
  ShapesTessellator(const ShapesTessellator&) = delete;
  ShapesTessellator& operator=(const ShapesTessellator&) = delete;

  // The scanline route for a path: points through the matrix, cubics flattened at tolerance 1,
  // contours snapped to the 1/32 grid, strips triangulated (spread unless kind bit 2 is set).
  // 1 on success; 0 with the output as it was when the engine refuses or fails. Memory that
  // cannot be had rolls the output back and is engine error 0.
  int FillPath(const TessMatrix& matrix, uint32_t opCount, const float* points, const uint32_t* ops,
               const TessOptions& options);
  // Decomposes a prepared polygon into the output (nothing rolled back here).
  int Decompose(ScanPolygon& polygon, const TessOptions& options);

  ScanArena& arena() { return arena_; }
  static const ScanStripCallbacks kCallbacks;

  // Strip callbacks.
  ShapesStrip* NewStrip();
  void AddLeftPoint(ShapesStrip* strip, const ScanEdge* edge, double y);
  void AddRightPoint(ShapesStrip* strip, const ScanEdge* edge, double y);
  void EndStrip(ShapesStrip* strip);

  uint32_t WriteVertex(float x, float y);
  // Cuts a strip with rising chains into triangles (also used on its own by tests).
  void TriangulateStrip(const std::vector<TessShapesPoint>& left, const std::vector<TessShapesPoint>& right);

 private:
  void AddPoint(std::vector<TessShapesPoint>& chain, std::vector<TessShapesTag>& tags, const ScanEdge* edge,
                double y);
  void FinishStrip(ShapesStrip* strip);
  void SpreadStrip(ShapesStrip* strip);
  void SpreadChain(ShapesStrip* strip, bool left, const TessShapesPoint& before, const TessShapesPoint& after,
                   bool bottomSeam, bool topSeam, ISink<TessShapesPoint>& sink);
  void Emit(const TessShapesPoint& a, const TessShapesPoint& b, const TessShapesPoint& c);
  float Slope(const TessShapesPoint& from, const TessShapesPoint& to) const;

  Tessellator& output_;
  TessOptions options_;
  uint32_t hint_ = 0;
  std::vector<const TessShapesPoint*> stack_;
  std::vector<float> slopes_;
  ShapesStrip* free_ = nullptr;
  std::vector<std::unique_ptr<ShapesStrip>> strips_;
  ScanArena arena_{kArenaBlock};
  uint8_t spread_ = 0;
  TessOutputMark saved_;
  uint32_t saveDepth_ = 0;
};

}  // namespace gpu
