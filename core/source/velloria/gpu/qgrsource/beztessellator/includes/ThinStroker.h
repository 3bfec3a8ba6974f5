// Thin strokes (hairlines and narrow widths) drawn straight into triangles with per-vertex
// coverage coordinates: segment bodies, joins (miter, round, bevel) and caps (butt, round,
// square), with an anti-aliasing fringe beyond butt and square ends. Curves are flattened first.
#pragma once

#include <cstdint>

#include "velloria/gpu/qgrsource/beztessellator/includes/BTessTypes.h"

namespace BTESS {

class CBezierThinStroker final : public ISegmentSink_T<float>, public ICubicSink_T<float> {
 public:
  struct Config {
    float minimumWidth = 0;
    float coverage = 0;
    int32_t degree = 2;
    bool antiAlias = false;
    float halfWidth = 0.5f;
    float inverseMiterLimit = 1;
    float tolerance = 0.1f;
    float offset = 1.5f;      // g = h + 1
    float edgeCoord = 3.0f;   // k = (h + 1) / h
    IBTessSink* sink = nullptr;
    int32_t cap = 0;   // 0 butt, 1 round, 2 square
    int32_t join = 0;  // 0 miter, 1 round, 2 bevel
  };
  explicit CBezierThinStroker(const Config& config);

  // Segment face: flattened lines (quads and cubics only start a subpath).
  int32_t LineTo(float x0, float y0, float x1, float y1) override;
  int32_t QuadTo(float x0, float y0, float x1, float y1, float x2, float y2) override;
  int32_t CubicTo(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) override;

  // Path face; a coordinate that is not finite stops the path (0).
  int32_t MoveTo(float x, float y) override;
  int32_t LineTo(float x, float y) override;
  int32_t QuadTo(float x1, float y1, float x2, float y2) override;
  int32_t CubicTo(float x1, float y1, float x2, float y2, float x3, float y3) override;
  int32_t Close() override;

  // Finishes an open subpath: 0 when it had a segment; otherwise the cap style (1 after drawing the
  // dot of a zero-length subpath with round caps). A lone MoveTo draws nothing.
  int32_t EndSubpath();

 private:
  struct P2 {
    float x = 0, y = 0;
  };
  static P2 Unit(float x, float y);
  static P2 Perp(P2 d) { return {d.y, -d.x}; }
  static float SnapV(float v);
  int32_t Vertex(float x, float y, float u, float v = 0);
  void Triangle(int32_t a, int32_t b, int32_t c);
  void StartSegment(float x0, float y0, float x1, float y1);
  void Join(P2 p, P2 a, P2 b);
  void Bevel(P2 p, P2 n1, P2 n2);
  void Round(P2 p, P2 n1, P2 n2, P2 a);
  void Wedge(P2 p, P2 A, P2 B);
  void Body(P2 s, P2 e, P2 d);
  void EndCap(P2 p, P2 d);
  void ResetSubpath();

  Config c_;
  P2 firstDir_, start_, firstEnd_, lastDir_, lastStart_, pen_, startTan_, endTan_;
  P2 current_;
  P2 pending_[2];
  P2 miterOffset_;
  int32_t curveState_ = 0;
  bool noSegment_ = true;
  bool drew_ = false;  // a line or curve arrived in this subpath (even of no length)
  bool miterPending_ = false;
  bool joinPending_ = false;
  uint8_t leftIndex_ = 0;
  bool miterSide_ = false;
  bool startTanValid_ = false;
  bool endTanValid_ = false;
  int32_t failed_ = 0;
};

}  // namespace BTESS
