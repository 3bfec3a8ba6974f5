// A filled path as the shapes engine sweeps it: contours closed into rings of monotone line and
// quadratic segments on the 1/32 grid, with their local minima and maxima marked. Segments and
// their points live in bump pools of 1 KB blocks that are recycled between paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "velloria/gpu/qgrsource/beztessellator/includes/BTessTypes.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/Segments.h"

namespace BTESS {

template <class T, int N>
class CShape_T;

template <>
class CShape_T<float, 2> {
 public:
  static constexpr size_t kBlockData = 1024;
  // Coordinates beyond this magnitude do not fit the 1/32 grid of 32-bit integers.
  static constexpr float kMaxCoordinate = 16777216.0f;

  struct Block {
    Block* next = nullptr;
    uint32_t used = 0;
    unsigned char* data = nullptr;
    alignas(16) unsigned char bytes[kBlockData];
  };

  struct sContour {
    CSegment_T<float>* first = nullptr;
    CSegment_T<float>* last = nullptr;
    void* engineWord = nullptr;
  };

  CShape_T() = default;
  CShape_T(const CShape_T&) = delete;
  CShape_T& operator=(const CShape_T&) = delete;
  ~CShape_T();

  // Empties the shape: blocks go back to the free list, contour records to theirs.
  void Reset();
  // Releases free blocks beyond the first `keep`.
  void TrimFreeBlocks(size_t keep);

  const std::vector<sContour*>& contours() const { return contours_; }
  int32_t segmentCount() const { return segmentCount_; }
  size_t blocksObtained() const { return blocksObtained_; }

  // Marks the local minima and maxima of the ring through `ring` and returns the segment that
  // starts at its lowest vertex.
  static CSegment_T<float>* MarkLocalExtrema(CSegment_T<float>* ring);

  template <class U, bool Flag>
  class CShapeSink;

 private:
  struct Pool {
    Block* current = nullptr;
  };
  void* Allocate(Pool& pool, size_t bytes);
  float (*NewPoints(int count))[2];
  sContour* NewContour();
  void ReleasePool(Pool& pool);

  Block* freeBlocks_ = nullptr;
  size_t blocksObtained_ = 0;
  Pool points_, lines_, quads_;
  std::vector<sContour*> freeContours_;
  std::vector<sContour*> contours_;
  int32_t segmentCount_ = 0;
};

// Builds a shape from a played path. Every operation answers 1, or 0 for a drawing operation
// before any MoveTo and for a coordinate that is not finite or lies beyond kMaxCoordinate.
template <>
class CShape_T<float, 2>::CShapeSink<float, true> final : public ICubicSink_T<float>, public ISegmentSink_T<float> {
 public:
  CShapeSink(CShape_T<float, 2>& shape, float tolerance) : tolerance_(tolerance), shape_(shape) {}

  int32_t MoveTo(float x, float y) override;
  int32_t LineTo(float x, float y) override;
  int32_t QuadTo(float x1, float y1, float x2, float y2) override;
  int32_t Close() override;
  int32_t CubicTo(float x1, float y1, float x2, float y2, float x3, float y3) override;

  // Segment face: the start point given is ignored; segments start at the snapped current point.
  int32_t LineTo(float x0, float y0, float x1, float y1) override;
  int32_t QuadTo(float x0, float y0, float x1, float y1, float x2, float y2) override;
  int32_t CubicTo(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) override;

  static float Snap(float v);

 private:
  static bool Usable(float v);
  int32_t LineSegment(float x, float y);
  int32_t QuadSegment(float cx, float cy, float x2, float y2);
  void Append(CSegment_T<float>* segment);
  void ReopenAfterClose();

  float tolerance_;
  float current_[2] = {0, 0};
  float snapped_[2] = {0, 0};
  CShape_T<float, 2>& shape_;
  sContour* contour_ = nullptr;
};

using CShapeSink = CShape_T<float, 2>::CShapeSink<float, true>;

}  // namespace BTESS
