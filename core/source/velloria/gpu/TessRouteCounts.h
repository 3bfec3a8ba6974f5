// How often the tessellation routes ran in this process: the contour strokers (a stroke widened
// into an outline on the GPU side), the Seidel triangulator (a polygon ring, whether handed over by
// the small-polygon fill or by the Bezier tessellator's interior) and the small-polygon fill itself.
// The counts only grow; the tools read them to show which routes a page took.
#pragma once

#include <cstdint>

namespace gpu {

struct TessRouteCounts {
  uint64_t contourStrokes = 0;
  uint64_t seidelTriangulations = 0;
  uint64_t seidelFills = 0;
};

TessRouteCounts ReadTessRouteCounts();

void CountContourStroke();
void CountSeidelTriangulation();
void CountSeidelFill();

}  // namespace gpu
