/*
 * Keeps three process-wide tallies as relaxed atomics. Each counting call adds one to its own
 * tally, and a read loads them one after another, so a snapshot taken while other threads count
 * may mix slightly different moments.
 */
#include "velloria/gpu/TessRouteCounts.h"

#include <atomic>

namespace gpu {

namespace {
std::atomic<uint64_t> contourStrokes{0};
std::atomic<uint64_t> seidelTriangulations{0};
std::atomic<uint64_t> seidelFills{0};
}  // namespace

TessRouteCounts ReadTessRouteCounts() {
  TessRouteCounts c;
  c.contourStrokes = contourStrokes.load(std::memory_order_relaxed);
  c.seidelTriangulations = seidelTriangulations.load(std::memory_order_relaxed);
  c.seidelFills = seidelFills.load(std::memory_order_relaxed);
  return c;
}

void CountContourStroke() { contourStrokes.fetch_add(1, std::memory_order_relaxed); }
void CountSeidelTriangulation() { seidelTriangulations.fetch_add(1, std::memory_order_relaxed); }
void CountSeidelFill() { seidelFills.fetch_add(1, std::memory_order_relaxed); }

}  // namespace gpu
