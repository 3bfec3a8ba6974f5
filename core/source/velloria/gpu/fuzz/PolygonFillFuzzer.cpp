// Fuzz target: hostile rings (not-a-number, infinities, huge values, repeated and coincident
// points, crossings) through the polygon triangulator, with and without the spread outline and
// under each orientation mode, and hostile small paths through the single-contour fill and the
// small convex spreading, and hostile contours through the scanline strip decomposition under
// both rules, with and without spreading, and through the Bezier fill adapter (which falls back
// to the scanline route). Every emitted index must name a vertex that was written.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "velloria/gpu/BezierFillAdapter.h"
#include "velloria/gpu/ConvexOutset.h"
#include "velloria/gpu/GLES2Exceptions.h"
#include "velloria/gpu/ScanPolygon.h"
#include "velloria/gpu/Seidel.h"
#include "velloria/gpu/SeidelTessellator.h"
#include "velloria/gpu/ShapesTessellator.h"
#include "velloria/runtime/Error.h"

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

void CheckIndices(const gpu::Tessellator& out) {
  std::vector<unsigned char> bytes(out.indexStream().Size());
  out.indexStream().CopyTo(bytes.data());
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t index;
    std::memcpy(&index, bytes.data() + i, 4);
    if (index >= out.vertexCount()) __builtin_trap();
  }
}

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
  CheckIndices(scanOut);

  // The whole scanline route with spreading (cubics flattened), and the Bezier fill adapter.
  std::vector<uint32_t> pathOps(n);
  for (size_t i = 0; i < n; ++i) pathOps[i] = data[i] % 5;  // unknown op codes too
  gpu::TessOptions pathOptions;
  pathOptions.fillRule = (mode >> 3) & 1;
  pathOptions.kindFlags = mode & 4;
  for (int32_t outputMode : {0, 1}) {
    gpu::Tessellator routeOut;
    routeOut.SetMode(outputMode);
    routeOut.Shapes().FillPath(gpu::TessMatrix::kIdentity, static_cast<uint32_t>(n), pts.data(), pathOps.data(),
                               pathOptions);
    CheckIndices(routeOut);
  }
  {
    gpu::Tessellator bezierOut;
    gpu::SeidelTessellator triangulator(bezierOut);
    gpu::CBezierTessellator<gpu::Tessellator, gpu::Seidel> adapter(bezierOut, triangulator.triangulator());
    try {
      adapter.Fill(gpu::TessMatrix::kIdentity, gpu::TessMatrix::kIdentity, static_cast<uint32_t>(n), pts.data(),
                   pathOps.data(), pathOptions);
    } catch (const gpu::GLES2UnimplementedException&) {
      if (bezierOut.vertexCount() != 0 || bezierOut.indexCount() != 0) __builtin_trap();  // nothing left behind
    }
    CheckIndices(bezierOut);
  }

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
