/*
 * Tests the quadratic, cubic and quartic solvers, first on fixed edge cases, then on polynomials
 * multiplied out from known random roots, and last on exact double roots. Coefficients go in with
 * the highest power first; the solvers write the roots to the caller's array and return how many
 * there are.
 */
#include "velloria/gpu/qgrsource/beztessellator/includes/RootSolvers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace BTESS;

// Every wanted root is found among the answers within `rel` relative (absolute near 0).
void ExpectRoots(const std::vector<double>& want, const double* got, int n, double rel, const char* what) {
  for (double w : want) {
    bool found = false;
    // The allowance is rel up to magnitude 1 and grows with the root beyond that. One answer may
    // match several wanted roots, and surplus answers go unnoticed.
    for (int i = 0; i < n; ++i) found |= std::fabs(got[i] - w) <= rel * std::max(1.0, std::fabs(w));
    EXPECT_TRUE(found) << what << ": root " << w << " missing among " << n;
  }
}

TEST(RootSolvers, EdgeCases) {
  double r[4];
  ASSERT_EQ(SolveQuadratic(0, 2, -6, r), 1);  // linear through c / q
  EXPECT_DOUBLE_EQ(r[0], 3);
  ASSERT_EQ(SolveQuadratic(1, -2, 1, r), 1);  // double root once
  EXPECT_DOUBLE_EQ(r[0], 1);
  EXPECT_EQ(SolveQuadratic(1, 0, 1, r), 0);
  EXPECT_EQ(SolveQuadratic(NAN, 0, 1, r), 0);
  ASSERT_EQ(SolveCubic(1, -3, 3, -1, r), 3);  // (t - 1)³
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], 1, 1e-9);
  ASSERT_EQ(SolveCubic(0, 1, -3, 2, r), 2);  // a = 0 as a quadratic
  ASSERT_EQ(SolveQuartic(1, 0, -5, 0, 4, r), 4);  // biquadratic, order 2, -2, 1, -1
  EXPECT_NEAR(r[0], 2, 1e-12);
  EXPECT_NEAR(r[1], -2, 1e-12);
  EXPECT_NEAR(r[2], 1, 1e-12);
  EXPECT_NEAR(r[3], -1, 1e-12);
  // Takes the coefficients after a leading 1, here t³ - 6t² + 11t - 6, and gives the largest of
  // the three roots.
  EXPECT_NEAR(ResolventCubicRoot(-6, 11, -6), 3, 1e-12);  // roots 1, 2, 3
}

TEST(RootSolvers, RandomPolynomialsWithKnownRoots) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(-1, 1);
  std::uniform_int_distribution<int> expo(-6, 6);
  struct Kind {
    const char* name;
    double spread;  // how far apart the roots are (near-double roots when small)
  };
  for (const Kind kind : {Kind{"spread", 1.0}, Kind{"near-double", 1e-4}}) {
    for (int trial = 0; trial < 2000; ++trial) {
      const double lead = std::ldexp(unit(rng) + 2, expo(rng));  // huge and tiny coefficients
      const double base = unit(rng) * 3;
      std::vector<double> roots;
      // Root i lies 0.7 to 1.3 times i * spread above base, so the near-double kind packs all four
      // within 0.0004.
      for (int i = 0; i < 4; ++i) roots.push_back(base + i * kind.spread * (1 + unit(rng) * 0.3));
      double got[4];
      // Quadratic.
      {
        const double r0 = roots[0], r1 = roots[1];
        const int n = SolveQuadratic(lead, -lead * (r0 + r1), lead * r0 * r1, got);
        // Close roots move far when coefficients are rounded, so the near-double kind gets a
        // looser limit, looser still for each higher degree.
        ExpectRoots({r0, r1}, got, n, kind.spread < 1 ? 1e-6 : 1e-9, "quadratic");
      }
      // Cubic.
      {
        const double a = roots[0], b = roots[1], c = roots[2];
        const int n = SolveCubic(lead, -lead * (a + b + c), lead * (a * b + b * c + a * c), -lead * a * b * c, got);
        ExpectRoots({a, b, c}, got, n, kind.spread < 1 ? 1e-4 : 1e-9, "cubic");
      }
      // Quartic.
      {
        const double a = roots[0], b = roots[1], c = roots[2], d = roots[3];
        // The sums of products of one, two, three and four roots; 1, 1, 2, 2 give 6, 13, 12, 4.
        const double e1 = a + b + c + d, e2 = a * b + a * c + a * d + b * c + b * d + c * d,
                     e3 = a * b * c + a * b * d + a * c * d + b * c * d, e4 = a * b * c * d;
        const int n = SolveQuartic(lead, -lead * e1, lead * e2, -lead * e3, lead * e4, got);
        ExpectRoots({a, b, c, d}, got, n, kind.spread < 1 ? 1e-3 : 1e-9, "quartic");
      }
      // Stops at the first bad trial rather than reporting thousands.
      if (HasFailure()) return;
    }
  }
}

TEST(RootSolvers, ExactDoubleRoots) {
  double r[4];
  int n = SolveQuartic(1, -6, 13, -12, 4, r);  // (t - 1)²(t - 2)²
  ExpectRoots({1, 2}, r, n, 1e-7, "double quartic");
  n = SolveCubic(2, -8, 10, -4, r);  // 2(t - 1)²(t - 2)
  ExpectRoots({1, 2}, r, n, 1e-7, "double cubic");
}

}  // namespace
