// Real roots of quadratic, cubic and quartic polynomials in double precision, for the segment
// queries and intersections of the Bezier tessellator. Roots come unsorted unless stated.
#pragma once

namespace BTESS {

// a·t² + b·t + c = 0: 0, 1 or 2 roots (a double root once).
int SolveQuadratic(double a, double b, double c, double* roots);
// a·t³ + b·t² + c·t + d = 0: 1 or 3 roots (as SolveQuadratic when a = 0).
int SolveCubic(double a, double b, double c, double d, double* roots);
// a·t⁴ + ... + e = 0: 0 to 4 roots (duplicates possible).
int SolveQuartic(double a, double b, double c, double d, double e, double* roots);
// The largest real root of y³ + p·y² + q·y + r.
double ResolventCubicRoot(double p, double q, double r);

}  // namespace BTESS
