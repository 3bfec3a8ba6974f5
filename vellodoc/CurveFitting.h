// Least-squares fitting of cubic Bézier segments to a digitised stroke, splitting the stroke where
// one segment strays too far from its points.
#pragma once

#include <cstddef>
#include <vector>

namespace vellodoc {

struct FitPoint {
  double x = 0, y = 0;
};

// Fits cubic segments to `points` (at least two, no two consecutive equal) so that every point
// lies within sqrt(tolerance) of its segment, or the stroke is split down to single chords.
// Appends four control points per segment to `out` (a segment's end is the next one's start) and
// returns how many it appended. Fewer than two points append nothing.
size_t fitBezierCurves(const std::vector<FitPoint>& points, double tolerance, std::vector<FitPoint>& out);

// One segment for points[first..last] with the given end tangents at the chord-length parameters
// `u` (u.size() == last - first + 1); the fallback tangent length is a third of the chord when the
// solved weights are negative or above 20.
void generateBezier(const std::vector<FitPoint>& points, size_t first, size_t last, const std::vector<double>& u,
                    FitPoint tHat1, FitPoint tHat2, FitPoint bezier[4]);
// The largest squared distance between an inner point and the segment at its parameter; `split`
// gets its index (the later one on ties).
double computeMaxError(const std::vector<FitPoint>& points, size_t first, size_t last, const FitPoint bezier[4],
                       const std::vector<double>& u, size_t& split);

}  // namespace vellodoc
