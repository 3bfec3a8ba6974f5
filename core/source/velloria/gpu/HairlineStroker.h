// Hairline strokes: every flattened segment of a thin stroke becomes a quadrilateral of constant
// device width, consecutive segments are joined (mitred, or with an extra corner vertex at sharp
// turns), subpath ends are extended when the style projects them, and points can be snapped to
// fixed positions inside the device pixels (stroke adjustment). In attribute mode every segment
// end has three vertices (left, right and the centre line) with a coverage word each.
#pragma once

#include <cstdint>

#include "velloria/gpu/TessPath.h"

namespace gpu {

class Tessellator;
struct TessOptions;

class HairlineStroker {
 public:
  explicit HairlineStroker(Tessellator& output) : output_(output) {}

  // Strokes a whole path (ops 0 move, 1 line, 2 cubic with three points, 3 close) of device
  // width `width` through `matrix`.
  void Stroke(const TessMatrix& matrix, uint32_t count, const float* points, const uint32_t* ops, float width,
              uint32_t startCap, const TessOptions& options);

  // Flattening callback: snaps, drops points in the previous point's pixel, adds the segment.
  static void AddCurvePoint(void* self, double x, double y);

 private:
  struct Vec {
    float x = 0, y = 0;
  };
  void Point(const TessMatrix& matrix, float& x, float& y) const;
  void Snap(float& x, float& y) const;
  void AddSegment(float x, float y);
  void EndSubpath(float x, float y);
  uint32_t EmitEnd(float x, float y, const Vec& left, const Vec& right);
  void Quad(uint32_t previous, uint32_t next);
  void Triangle(uint32_t a, uint32_t b, uint32_t c);
  void MoveVertex(uint32_t index, float dx, float dy);

  Tessellator& output_;
  const TessOptions* options_ = nullptr;
  bool attributes_ = false;
  bool adjust_ = false;
  uint32_t previousEnd_ = 0;
  uint32_t startEnd_ = 0;
  bool projecting_ = false;
  bool segmentDrawn_ = false;
  bool previousDegenerate_ = false;
  float extension_ = 0, half_ = 0, coverage_ = 0;
  float grid_ = 1.0f;
  float screenWidth_ = 0, screenHeight_ = 0;
  Vec first_, last_;
  Vec left_, right_;
  Vec previous_;
};

}  // namespace gpu
