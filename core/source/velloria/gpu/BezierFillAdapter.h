// The Bezier tessellator as a fill route: plays a path (points already in device space or moved
// there by the combined matrix) to `BTESS::CBezierTessellator` and writes what it emits to the
// `Tessellator`'s output. Interior polygon points are collected for the polygon triangulator.
// A fill the Bezier tessellator cannot finish (it refuses, fails or throws) is rolled back and
// drawn by the scanline fill instead; when that refuses too, `GLES2UnimplementedException` sends
// the page to the CPU. Nothing of a failed attempt stays in the output.
#pragma once

#include <cstdint>

#include "velloria/gpu/Seidel.h"
#include "velloria/gpu/TessPath.h"
#include "velloria/gpu/Tessellator.h"
#include "velloria/gpu/qgrsource/beztessellator/includes/BTessTypes.h"

namespace gpu {

template <class Output, class Triangulator>
class CBezierTessellator;

template <>
class CBezierTessellator<Tessellator, Seidel> final : public BTESS::IBTessSource_T, public BTESS::IBTessSink {
 public:
  CBezierTessellator(Tessellator& output, Seidel& triangulator) : output_(output), seidel_(triangulator) {}

  // Fills the path; throws GLES2UnimplementedException when no route can draw it.
  void Fill(const TessMatrix& first, const TessMatrix& second, uint32_t opCount, const float* points,
            const uint32_t* ops, const TessOptions& options);

  // Path source.
  int32_t Play(BTESS::ICubicSink_T<float>& sink) override;
  int32_t Count() override { return static_cast<int32_t>(opCount_); }
  // Tessellation sink.
  int32_t AddVertex(const BTESS::sTriangleVertex& v) override;
  int32_t AddTriangle(const BTESS::sTriangleVertex& a, const BTESS::sTriangleVertex& b,
                      const BTESS::sTriangleVertex& c) override;
  int32_t MoveTo(float x, float y) override { return AddPolygonPoint(x, y); }
  int32_t LineTo(float x, float y) override { return AddPolygonPoint(x, y); }

 private:
  void SetPath(const TessMatrix& first, const TessMatrix& second, uint32_t opCount, const float* points,
               const uint32_t* ops, const TessOptions& options);
  int32_t AddPolygonPoint(float x, float y);
  void Point(uint32_t i, float& x, float& y) const;
  bool TryBezier();
  bool FinishPolygon();
  bool FillByScanline();

  Tessellator& output_;
  Seidel& seidel_;
  TessOptions options_;
  uint32_t polygonPoints_ = 0;
  TessMatrix matrix_;
  const uint32_t* ops_ = nullptr;
  uint32_t opCount_ = 0;
  const float* points_ = nullptr;
  bool transform_ = false;
};

}  // namespace gpu
