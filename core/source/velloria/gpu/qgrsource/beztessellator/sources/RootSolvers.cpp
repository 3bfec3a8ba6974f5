#include "velloria/gpu/qgrsource/beztessellator/includes/RootSolvers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace BTESS {

namespace {

constexpr double kDoubleRootGap = 3.552713678800501e-15;  // 2^-48

// A few Newton steps on a polynomial (coefficients highest first) polish a closed-form root.
double Polish(const double* coef, int degree, double t) {
  for (int step = 0; step < 4; ++step) {
    double f = coef[0], df = 0;
    for (int i = 1; i <= degree; ++i) {
      df = df * t + f;
      f = f * t + coef[i];
    }
    if (df == 0 || !std::isfinite(df)) break;
    const double next = t - f / df;
    if (!std::isfinite(next)) break;
    double fn = coef[0];
    for (int i = 1; i <= degree; ++i) fn = fn * next + coef[i];
    if (std::fabs(fn) >= std::fabs(f)) break;
    t = next;
  }
  return t;
}

}  // namespace

int SolveQuadratic(double a, double b, double c, double* roots) {
  const double disc = b * b - 4 * a * c;
  if (!(disc >= 0)) return 0;
  const double q = -0.5 * (b + (b >= 0 ? 1.0 : -1.0) * std::sqrt(disc));
  int n = 0;
  if (std::fabs(a) > 1e-10) roots[n++] = q / a;
  if (std::fabs(q) > 1e-10) {
    const double r = c / q;
    if (n == 0 || r != roots[0]) roots[n++] = r;
  }
  return n;
}

int SolveCubic(double a, double b, double c, double d, double* roots) {
  if (a == 0) return SolveQuadratic(b, c, d, roots);
  const double A = b / a, B = c / a, C = d / a;
  const double Q = (A * A - 3 * B) / 9;
  const double R = (2 * A * A * A - 9 * A * B + 27 * C) / 54;
  const double coef[4] = {1, A, B, C};
  if (R * R < Q * Q * Q) {
    const double theta = std::acos(std::clamp(R / std::sqrt(Q * Q * Q), -1.0, 1.0));
    const double m = -2 * std::sqrt(std::fabs(Q));
    roots[0] = m * std::cos(theta / 3) - A / 3;
    roots[1] = m * std::cos((theta - 2 * std::numbers::pi) / 3) - A / 3;
    roots[2] = m * std::cos((theta + 2 * std::numbers::pi) / 3) - A / 3;
    for (int i = 0; i < 3; ++i) roots[i] = Polish(coef, 3, roots[i]);
    return 3;
  }
  const double S = -(R >= 0 ? 1.0 : -1.0) * std::pow(std::fabs(R) + std::sqrt(R * R - Q * Q * Q), 1.0 / 3.0);
  const double T = S == 0 ? 0.0 : Q / S;
  roots[0] = Polish(coef, 3, S + T - A / 3);
  if (std::fabs(S - T) < kDoubleRootGap) {
    roots[1] = roots[2] = -(S + T) / 2 - A / 3;
    return 3;
  }
  return 1;
}

double ResolventCubicRoot(double p, double q, double r) {
  static const double guard = 0.7 / std::sqrt(std::ldexp(1.0, -1022) / 4.0);
  if ((p / 3) * (p / 3) > guard) return -p;
  double roots[3];
  const int n = SolveCubic(1, p, q, r, roots);
  double best = roots[0];
  for (int i = 1; i < n; ++i) best = std::max(best, roots[i]);
  const double coef[4] = {1, p, q, r};
  return Polish(coef, 3, best);
}

int SolveQuartic(double a, double b, double c, double d, double e, double* roots) {
  if (a == 0) return SolveCubic(b, c, d, e, roots);
  static const double sqrtEps = [] {
    double eps = 1.0;
    while (1.0 + eps / 2 != 1.0) eps /= 2;
    return std::sqrt(eps);
  }();
  b /= a;
  c /= a;
  d /= a;
  e /= a;
  const double coef[5] = {1, b, c, d, e};
  int n = 0;
  if (std::fabs(b) + std::fabs(d) < sqrtEps * (std::fabs(c) + std::fabs(e))) {
    // Biquadratic: a quadratic in u = t².
    const double disc = c * c - 4 * e;
    if (disc < 0) return 0;
    const double q = -0.5 * (c + (c >= 0 ? 1.0 : -1.0) * std::sqrt(disc));
    double u[2];
    int nu = 0;
    u[nu++] = q;
    if (std::fabs(q) > 1e-10 && e / q != q) u[nu++] = e / q;
    for (int i = 0; i < nu; ++i) {
      if (u[i] > 0) {
        const double s = std::sqrt(u[i]);
        roots[n++] = Polish(coef, 4, s);
        roots[n++] = Polish(coef, 4, -s);
      }
    }
    return n;
  }
  // Ferrari: with t = x - b/4 the depressed quartic x⁴ + p·x² + q·x + r splits into
  // (x² + y/2 + s·x + ...)(...) where y is a root of the resolvent cubic
  // y³ - p·y² - 4r·y + (4pr - q²) = 0 and s² = y - p.
  const double b2 = b * b;
  const double p = c - 3 * b2 / 8;
  const double q = d - b * c / 2 + b2 * b / 8;
  const double r = e - b * d / 4 + b2 * c / 16 - 3 * b2 * b2 / 256;
  const double y = ResolventCubicRoot(-p, -4 * r, 4 * p * r - q * q);
  const double s2 = y - p;
  double quad[2][3];
  if (s2 > 1e-14 * std::max(1.0, std::fabs(y))) {
    const double s = std::sqrt(s2);
    const double k = q / (2 * s);
    quad[0][0] = 1, quad[0][1] = s, quad[0][2] = y / 2 - k;
    quad[1][0] = 1, quad[1][1] = -s, quad[1][2] = y / 2 + k;
  } else {
    // s = 0: x⁴ + p·x² + r = (x² + y/2)² - (y²/4 - r).
    const double m = std::sqrt(std::max(0.0, y * y / 4 - r));
    quad[0][0] = 1, quad[0][1] = 0, quad[0][2] = y / 2 - m;
    quad[1][0] = 1, quad[1][1] = 0, quad[1][2] = y / 2 + m;
  }
  for (auto& qd : quad) {
    double x[2];
    int nx = SolveQuadratic(qd[0], qd[1], qd[2], x);
    // A factor whose discriminant fell just below zero by rounding holds a (near-)double root.
    const double disc = qd[1] * qd[1] - 4 * qd[2];
    if (nx == 0 && disc > -1e-9 * (qd[1] * qd[1] + 4 * std::fabs(qd[2]) + 1e-300)) {
      x[0] = -qd[1] / 2;
      nx = 1;
    }
    for (int i = 0; i < nx; ++i) roots[n++] = Polish(coef, 4, x[i] - b / 4);
  }
  if (n == 0) {
    // A cluster of roots (a touching curve) can lose every root to rounding in the factors: look
    // for a stationary point where the quartic is zero to working precision.
    double st[3];
    const int ns = SolveCubic(4, 3 * b, 2 * c, d, st);
    const double scale = 1 + std::fabs(c) + std::fabs(e) + b * b + std::fabs(d);
    for (int i = 0; i < ns && n < 4; ++i) {
      const double t = st[i];
      const double f = (((t + b) * t + c) * t + d) * t + e;
      if (std::fabs(f) <= 1e-12 * scale * (1 + t * t * t * t)) roots[n++] = t;
    }
  }
  return n;
}

}  // namespace BTESS
