// Fuzz target: hostile rings (not-a-number, infinities, huge values, repeated and coincident
// points, crossings) through the polygon triangulator, with and without the spread outline and
// under each orientation mode, and hostile small paths through the single-contour fill and the
// small convex spreading, and hostile contours through the scanline fill under both rules. Every emitted index must name a vertex that was written.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "velloria/gpu/ConvexOutset.h"
#include "velloria/gpu/ScanPolygon.h"
#include "velloria/gpu/Seidel.h"
#include "velloria/gpu/SeidelTessellator.h"

namespace {

struct Hook final : gpu::SeidelHook {
  uint32_t vertices = 0;
  std::vector<uint32_t> saved;
  bool spread = false;
  void AddIndex(uint32_t index) override {
    if (index >= vertices) __builtin_trap();
  }
  void SaveOutput() override { saved.push_back(vertices); }
  void RestoreOutput() override {
    if (saved.empty()) return;
    vertices = saved.back();
    saved.pop_back();
  }
  uint32_t AddVertex(float, float) override { return vertices++; }
  uint8_t WantsSpread() override { return spread; }
  uint8_t WantsHalfSpread() override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data, --size;
  const size_t n = size / 8;
  std::vector<float> pts(2 * n);
  if (n) std::memcpy(pts.data(), data, n * 8);

  Hook hook;
  hook.spread = mode & 1;
  gpu::detail::SeidelPrivate<float> seidel(&hook);
  hook.SaveOutput();
  for (size_t i = 0; i < n; ++i) seidel.AddVertex(pts[2 * i], pts[2 * i + 1], hook.AddVertex(0, 0));
  uint32_t triangles = 0;
  seidel.Triangulate(triangles, (mode >> 1) % 3);

  std::vector<uint32_t> ops(n);
  for (size_t i = 0; i < n; ++i) ops[i] = data[i] & 3;
  gpu::Tessellator out;
  gpu::SeidelTessellator fill(out);
  gpu::TessOptions options;
  options.kindFlags = mode & 4;
  fill.Fill(gpu::TessMatrix::kIdentity, static_cast<uint32_t>(n), pts.data(), ops.data(), options);

  gpu::ScanPolygon scan;
  for (size_t i = 0; i < n; ++i) {
    if (ops[i] == 0) scan.MoveTo(pts[2 * i], pts[2 * i + 1]);
    else if (ops[i] == 3) scan.Close();
    else scan.LineTo(pts[2 * i], pts[2 * i + 1]);
  }
  gpu::Tessellator scanOut;
  scan.Fill(scanOut, (mode & 8) ? gpu::ScanPolygon::kNonZero : gpu::ScanPolygon::kEvenOdd);

  if (n >= 4) {
    gpu::ConvexOutset outset;
    uint32_t count = 0;
    outset.LoadQuad(pts.data(), gpu::TessMatrix::kIdentity);
    outset.SpreadQuad(count);
    outset.LoadTriangle(pts.data());
    outset.SpreadTriangle(count);
    outset.SpreadRectangle(pts.data(), gpu::TessMatrix::kIdentity, count);
  }
  return 0;
}
