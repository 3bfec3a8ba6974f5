// Anti-aliasing fringes shared by the simple-path road and the shapes engine's region output: the
// outer ramp of a straight edge and the coverage strip of a curve triangle.
#pragma once

#include <cstdint>

#include "velloria/gpu/qgrsource/beztessellator/includes/BTessTypes.h"

namespace BTESS {

// Coverage coordinate of a path vertex inside the fill (no ramp).
constexpr float kInteriorCoordinate = -20000.0f;
// Width of a fringe in device pixels.
constexpr float kFringeWidth = 1.2f;

sTriangleVertex FringePathVertex(double x, double y);

// Unit vector of (x, y) with the axis rules shared by joins and corner normals; false when zero.
bool NormaliseAxis(double x, double y, double& ox, double& oy);

// Adds both edge vertices' outer copies and the two fringe triangles of the straight edge (a, b);
// a and b are already in the sink, the normals point away from the fill.
int32_t EmitEdgeFringe(IBTessSink& sink, sTriangleVertex& a, sTriangleVertex& b, double nax, double nay, double nbx,
                       double nby);

// The fringe of the curve triangle (v0, v1, v2) (all in the sink) with unit normals n0 and n2
// pointing away from the fill at its ends; convex when the control point lies outside the fill.
int32_t EmitCurveFringe(IBTessSink& sink, sTriangleVertex& v0, sTriangleVertex& v1, sTriangleVertex& v2,
                        const double* n0, const double* n2, bool convex);

}  // namespace BTESS
