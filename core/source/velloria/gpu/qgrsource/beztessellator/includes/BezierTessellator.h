// The facade of the Bezier path tessellator: small polygons (triangles and quadrilaterals with
// anti-aliasing fringes) and simple single-contour paths (the interior polygon goes to the sink's
// polygon side, curve triangles and fringes to its vertex side). General fills and thin strokes
// go through the shapes engine and the thin stroker.
#pragma once

#include <cstdint>
#include <memory>

#include "velloria/gpu/qgrsource/beztessellator/includes/BTessTypes.h"

namespace BTESS {

class SmallPolygonTessellator;
class CBezierShapesEngine;

class IBezierTessellator {
 public:
  virtual ~IBezierTessellator() = default;
  virtual int32_t ReservedQuery(uint32_t, uint32_t, uint32_t* a, uint32_t* b) = 0;
  virtual void GetOptions(uint32_t key, uint8_t* out) = 0;
  virtual void SetOptions(uint32_t key, uint8_t options) = 0;
  virtual int32_t FillSimplePath(IBTessSource_T& source, IBTessSink& sink, float tolerance, bool* orientation) = 0;
  virtual int32_t FillPath(IBTessSource_T& source, IBTessSink& sink, int32_t fillRule, float tolerance) = 0;
  virtual int32_t FillPolygon(const float* points, uint32_t count, IBTessSink& sink) = 0;
  virtual int32_t StrokeThinPath(IBTessSource_T& source, IBTessSink& sink, float width, uint32_t a, uint32_t b,
                                 float scale, float minimumWidth) = 0;
};

class CBezierTessellator final : public IBezierTessellator {
 public:
  CBezierTessellator();
  ~CBezierTessellator() override;

  int32_t ReservedQuery(uint32_t, uint32_t, uint32_t* a, uint32_t* b) override;
  void GetOptions(uint32_t, uint8_t* out) override { *out = options_; }
  void SetOptions(uint32_t, uint8_t options) override { options_ = options; }
  // 1, or 0 when the contour is degenerate, has a non-finite point, or a step fails.
  int32_t FillSimplePath(IBTessSource_T& source, IBTessSink& sink, float tolerance, bool* orientation) override;
  // Any fill through the shapes engine (fill rule 1 even-odd, else non-zero): answers 1, and raises
  // BTessBaseException when it gives the path up (output written until then stays in the sink).
  int32_t FillPath(IBTessSource_T& source, IBTessSink& sink, int32_t fillRule, float tolerance) override;
  // 1 when filled (also for 2 points or fewer, with no output); 0 when the caller must take another
  // road (opposite edges crossing, or a non-finite corner).
  int32_t FillPolygon(const float* points, uint32_t count, IBTessSink& sink) override;
  // Strokes a thin path with the thin stroker: cap (0 butt, 1 round, 2 square), join (0 miter,
  // 1 round, 2 bevel) and miter limit; answers the stroker's finishing result (0 after an open
  // subpath with a segment, else its cap style) or the failed play's result.
  int32_t StrokeThinPath(IBTessSource_T& source, IBTessSink& sink, float width, uint32_t cap, uint32_t join,
                         float miterLimit, float minimumWidth) override;

 private:
  sTessParams Params(float tolerance) const;

  uint8_t options_ = 0;
  std::unique_ptr<SmallPolygonTessellator> smallPolygon_;
  std::unique_ptr<CBezierShapesEngine> shapes_;
};

// Twice the signed area of one contour's control polygon.
template <class T>
class CSimplePathArea;

template <>
class CSimplePathArea<float> final : public ICubicSink_T<float> {
 public:
  int32_t MoveTo(float x, float y) override;
  int32_t LineTo(float x, float y) override;
  int32_t QuadTo(float x1, float y1, float x2, float y2) override;
  int32_t CubicTo(float x1, float y1, float x2, float y2, float x3, float y3) override;
  int32_t Close() override;

  float startX = 0, startY = 0, currentX = 0, currentY = 0;
  int32_t pointCount = 0;
  bool closed = false;
  double twiceArea = 0;

 private:
  void Term(float x, float y);
};

}  // namespace BTESS
