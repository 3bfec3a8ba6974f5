// Curve preparation for the Bezier tessellator: monotone splitting at x and y extrema, cubic to
// quadratic approximation, bounded recursive flattening, the cubic's implicit-form coefficients,
// and adapters between segment sinks.
#pragma once

#include <cstdint>

#include "velloria/gpu/qgrsource/beztessellator/includes/BTessTypes.h"

namespace BTESS {

class BezierHelperBase {
 public:
  // One or more QuadTo calls approximating the cubic within about `tol`.
  static int32_t CubicToQuads(const double* p0, const double* p1, const double* p2, const double* p3,
                              ISegmentSink_T<double>& sink, double tol);

  template <int Degree, bool Flag>
  class sAdapterSink;
};

// Forwards lines and quads unchanged and turns cubics into quads.
template <>
class BezierHelperBase::sAdapterSink<2, false> final : public ISegmentSink_T<double> {
 public:
  sAdapterSink(ISegmentSink_T<double>& inner, double tolerance) : inner_(inner), tolerance_(tolerance) {}
  int32_t LineTo(double x0, double y0, double x1, double y1) override { return inner_.LineTo(x0, y0, x1, y1); }
  int32_t QuadTo(double x0, double y0, double x1, double y1, double x2, double y2) override {
    return inner_.QuadTo(x0, y0, x1, y1, x2, y2);
  }
  int32_t CubicTo(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3) override;

 private:
  ISegmentSink_T<double>& inner_;
  double tolerance_;
};

template <class T>
class BezierHelper;

template <>
class BezierHelper<float> : public BezierHelperBase {
 public:
  static constexpr int kMaxDepth = 16;

  static int32_t SplitQuad(const double* p0, const double* p1, const double* p2, ISegmentSink_T<double>& sink,
                           double tol);
  static int32_t SplitCubic(const double* p0, const double* p1, const double* p2, const double* p3,
                            ISegmentSink_T<double>& sink, double tol);
  // quad = 3 points (6 doubles); left and right likewise.
  static void SplitQuadAt(const double* quad, double t, double* left, double* right);
  static int32_t FlattenQuad(const double* p0, const double* p1, const double* p2, ISegmentSink_T<double>& sink,
                             double tol, int depth);
  static int32_t FlattenCubic(const double* p0, const double* p1, const double* p2, const double* p3,
                              ISegmentSink_T<double>& sink, double tol, int depth);
  // (k, l, m, 1) for each of the four control points; zero when the cubic is a quad or a line.
  static void CubicKLM(const double* p0, const double* p1, const double* p2, const double* p3, double (&out)[4][4]);

  // Converts to float and forwards to the same slot.
  class OutSinkWrapper final : public ISegmentSink_T<double> {
   public:
    explicit OutSinkWrapper(ISegmentSink_T<float>* out) : out_(out) {}
    int32_t LineTo(double x0, double y0, double x1, double y1) override;
    int32_t QuadTo(double x0, double y0, double x1, double y1, double x2, double y2) override;
    int32_t CubicTo(double x0, double y0, double x1, double y1, double x2, double y2, double x3, double y3) override;

   private:
    ISegmentSink_T<float>* out_;
  };
};

void MultiplyMatrix4(const double (&a)[4][4], const double (&b)[4][4], double (&out)[4][4]);

}  // namespace BTESS
