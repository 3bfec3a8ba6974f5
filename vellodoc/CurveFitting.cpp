#include "vellodoc/CurveFitting.h"

#include <cmath>

namespace vellodoc {

namespace {

constexpr int kMaxReparameterisations = 4;
constexpr double kMaxWeight = 20;

FitPoint sub(FitPoint a, FitPoint b) { return {a.x - b.x, a.y - b.y}; }
FitPoint add(FitPoint a, FitPoint b) { return {a.x + b.x, a.y + b.y}; }
FitPoint scale(FitPoint a, double s) { return {a.x * s, a.y * s}; }
double dot(FitPoint a, FitPoint b) { return a.x * b.x + a.y * b.y; }
double length(FitPoint a) { return std::hypot(a.x, a.y); }
FitPoint normalise(FitPoint a) {
  const double l = length(a);
  return l == 0 || !std::isfinite(l) ? FitPoint{0, 0} : scale(a, 1 / l);
}

FitPoint bezierAt(const FitPoint* v, int degree, double t) {
  FitPoint tmp[4];
  for (int i = 0; i <= degree; ++i) tmp[i] = v[i];
  for (int i = 1; i <= degree; ++i)
    for (int j = 0; j <= degree - i; ++j) tmp[j] = add(scale(tmp[j], 1 - t), scale(tmp[j + 1], t));
  return tmp[0];
}

// One Newton–Raphson step towards the parameter of the segment's point nearest to `p`.
double newtonStep(const FitPoint q[4], FitPoint p, double u) {
  FitPoint q1[3], q2[2];
  for (int i = 0; i < 3; ++i) q1[i] = scale(sub(q[i + 1], q[i]), 3);
  for (int i = 0; i < 2; ++i) q2[i] = scale(sub(q1[i + 1], q1[i]), 2);
  const FitPoint qu = bezierAt(q, 3, u), q1u = bezierAt(q1, 2, u), q2u = bezierAt(q2, 1, u);
  const FitPoint diff = sub(qu, p);
  const double numerator = dot(diff, q1u);
  const double denominator = dot(q1u, q1u) + dot(diff, q2u);
  if (denominator == 0 || !std::isfinite(denominator)) return u;
  const double next = u - numerator / denominator;
  return std::isfinite(next) ? next : u;
}

class Fitter {
 public:
  Fitter(const std::vector<FitPoint>& d, double tolerance, std::vector<FitPoint>& out)
      : d_(d), tolerance_(tolerance), out_(out) {}

  void fitCubic(size_t first, size_t last, FitPoint tHat1, FitPoint tHat2) {
    FitPoint bezier[4];
    if (last == first + 1) {
      const double dist = length(sub(d_[last], d_[first])) / 3;
      bezier[0] = d_[first];
      bezier[3] = d_[last];
      bezier[1] = add(bezier[0], scale(tHat1, dist));
      bezier[2] = add(bezier[3], scale(tHat2, dist));
      emit(bezier);
      return;
    }
    std::vector<double> u(last - first + 1);
    u[0] = 0;
    for (size_t i = first + 1; i <= last; ++i) u[i - first] = u[i - first - 1] + length(sub(d_[i], d_[i - 1]));
    const double total = u.back();
    for (double& v : u) v = total > 0 ? v / total : 0;
    generateBezier(d_, first, last, u, tHat1, tHat2, bezier);
    size_t split = first + 1;
    double maxError = computeMaxError(d_, first, last, bezier, u, split);
    if (maxError < tolerance_) {
      emit(bezier);
      return;
    }
    if (maxError < tolerance_ * tolerance_) {
      for (int pass = 0; pass < kMaxReparameterisations; ++pass) {
        for (size_t i = first; i <= last; ++i) u[i - first] = newtonStep(bezier, d_[i], u[i - first]);
        generateBezier(d_, first, last, u, tHat1, tHat2, bezier);
        maxError = computeMaxError(d_, first, last, bezier, u, split);
        if (maxError < tolerance_) {
          emit(bezier);
          return;
        }
      }
    }
    // The split point lies strictly inside, so both halves are shorter and the recursion ends.
    const FitPoint tHatCenter = normalise(scale(sub(d_[split - 1], d_[split + 1]), 0.5));
    fitCubic(first, split, tHat1, tHatCenter);
    fitCubic(split, last, scale(tHatCenter, -1), tHat2);
  }

 private:
  void emit(const FitPoint bezier[4]) {
    for (int i = 0; i < 4; ++i) out_.push_back(bezier[i]);
  }

  const std::vector<FitPoint>& d_;
  double tolerance_;
  std::vector<FitPoint>& out_;
};

}  // namespace

void generateBezier(const std::vector<FitPoint>& d, size_t first, size_t last, const std::vector<double>& u,
                    FitPoint tHat1, FitPoint tHat2, FitPoint bezier[4]) {
  const FitPoint p0 = d[first], p3 = d[last];
  double c11 = 0, c12 = 0, c22 = 0, x1 = 0, x2 = 0;
  for (size_t i = 0; i <= last - first; ++i) {
    const double t = u[i], mt = 1 - t;
    const double b0 = mt * mt * mt, b1 = 3 * t * mt * mt, b2 = 3 * t * t * mt, b3 = t * t * t;
    const FitPoint a1 = scale(tHat1, b1), a2 = scale(tHat2, b2);
    const FitPoint r = sub(d[first + i], add(scale(p0, b0 + b1), scale(p3, b2 + b3)));
    c11 += dot(a1, a1);
    c12 += dot(a1, a2);
    c22 += dot(a2, a2);
    x1 += dot(a1, r);
    x2 += dot(a2, r);
  }
  double det = c11 * c22 - c12 * c12;
  if (det == 0) det = c11 * c22 * 1e-11;
  double alphaL = 0, alphaR = 0;
  if (det != 0) {
    alphaL = (x1 * c22 - x2 * c12) / det;
    alphaR = (c11 * x2 - c12 * x1) / det;
  }
  // A weight out of range (or not a number at all) falls back to a third of the chord.
  if (!(alphaL >= 0 && alphaR >= 0 && alphaL <= kMaxWeight && alphaR <= kMaxWeight))
    alphaL = alphaR = length(sub(p3, p0)) / 3;
  bezier[0] = p0;
  bezier[3] = p3;
  bezier[1] = add(p0, scale(tHat1, alphaL));
  bezier[2] = add(p3, scale(tHat2, alphaR));
}

double computeMaxError(const std::vector<FitPoint>& d, size_t first, size_t last, const FitPoint bezier[4],
                       const std::vector<double>& u, size_t& split) {
  split = (first + last + 1) / 2;
  double maxDistance = 0;
  for (size_t i = first + 1; i < last; ++i) {
    const FitPoint p = bezierAt(bezier, 3, u[i - first]);
    const FitPoint v = sub(p, d[i]);
    const double distance = dot(v, v);
    if (distance >= maxDistance) {
      maxDistance = distance;
      split = i;
    }
  }
  return maxDistance;
}

size_t fitBezierCurves(const std::vector<FitPoint>& points, double tolerance, std::vector<FitPoint>& out) {
  const size_t m = points.size();
  if (m < 2) return 0;
  const size_t before = out.size();
  const FitPoint tHat1 = normalise(sub(points[1], points[0]));
  const FitPoint tHat2 = normalise(sub(points[m - 2], points[m - 1]));
  Fitter(points, tolerance, out).fitCubic(0, m - 1, tHat1, tHat2);
  return out.size() - before;
}

}  // namespace vellodoc
