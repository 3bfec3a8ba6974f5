#include "velloria/gpu/SeidelTessellator.h"

#include <new>
#include <vector>

#include "velloria/gpu/TessRouteCounts.h"
#include "velloria/runtime/Error.h"

#include "velloria/gpu/qgrsource/beztessellator/includes/BezierHelper.h"

namespace gpu {

namespace {

// Collects the end points of the flat pieces of a cubic.
class CurvePoints final : public BTESS::ISegmentSink_T<double> {
 public:
  std::vector<std::pair<float, float>> points;
  int32_t LineTo(double, double, double x1, double y1) override {
    points.emplace_back(static_cast<float>(x1), static_cast<float>(y1));
    return 1;
  }
  int32_t QuadTo(double, double, double, double, double x2, double y2) override { return LineTo(0, 0, x2, y2); }
  int32_t CubicTo(double, double, double, double, double, double, double x3, double y3) override {
    return LineTo(0, 0, x3, y3);
  }
};

void Transform(const TessMatrix& m, float& x, float& y) {
  if (m.type != TessMatrix::kIdentityType) TessMatrix::TransformPoint(m, x, y, 1);
}

}  // namespace

SeidelTessellator::SeidelTessellator(Tessellator& output)
    : output_(output), seidel_(std::make_unique<detail::SeidelPrivate<float>>(this)) {}

SeidelTessellator::~SeidelTessellator() = default;

void SeidelTessellator::SaveOutput() {
  if (saveDepth_ < 3) saved_[saveDepth_++] = output_.Mark();
}

void SeidelTessellator::RestoreOutput() {
  if (saveDepth_ > 0) output_.RewindVerticesTo(saved_[--saveDepth_]);
}

bool SeidelTessellator::AddPoint(float x, float y) {
  seidel_->AddVertex(x, y, output_.AddVertex(x, y));
  return ++pointCount_ <= kPointLimit;
}

int SeidelTessellator::Fill(const TessMatrix& matrix, uint32_t opCount, const float* points, const uint32_t* ops,
                            const TessOptions& options) {
  if (opCount > kPointLimit) return 0;
  CountSeidelFill();
  pointCount_ = 0;
  seidel_->Clear();
  saveDepth_ = 0;
  const TessOutputMark start = output_.Mark();
  SaveOutput();
  options_ = options;
  spread_ = (options.kindFlags & kNoSpreadFlag) == 0;
  seidel_->Reserve(opCount);
  int ok = 0;
  try {
    ok = FillPoints(matrix, opCount, points, ops);
  } catch (const std::bad_alloc&) {
    // Memory that cannot be had: nothing of this fill stays in the output.
    output_.RewindTo(start);
    velloria::ThrowRuntimeError(0);
  } catch (...) {
    output_.RewindTo(start);
    throw;
  }
  if (!ok) output_.RewindTo(start);
  return ok;
}

int SeidelTessellator::FillPoints(const TessMatrix& matrix, uint32_t opCount, const float* points,
                                  const uint32_t* ops) {
  bool moved = false;
  float cx = 0, cy = 0;
  for (uint32_t i = 0; i < opCount; ++i) {
    const uint32_t op = ops[i];
    if (op == TessPath::kOpMove || op == TessPath::kOpLine) {
      if (op == TessPath::kOpMove) {
        if (moved) return 0;  // a second contour
        moved = true;
      }
      float x = points[2 * i], y = points[2 * i + 1];
      Transform(matrix, x, y);
      if (!AddPoint(x, y)) return 0;
      cx = x, cy = y;
    } else if (op == TessPath::kOpCubic) {
      if (i + 2 >= opCount) return 0;  // a cubic cut short by the end of the path
      double p[4][2] = {{cx, cy}};
      for (int k = 1; k <= 3; ++k) {
        float x = points[2 * (i + k - 1)], y = points[2 * (i + k - 1) + 1];
        Transform(matrix, x, y);
        p[k][0] = x, p[k][1] = y;
      }
      CurvePoints curve;
      BTESS::BezierHelper<float>::FlattenCubic(p[0], p[1], p[2], p[3], curve, 1.0, 0);
      for (const auto& [x, y] : curve.points) {
        if (!AddPoint(x, y)) return 0;
      }
      cx = static_cast<float>(p[3][0]), cy = static_cast<float>(p[3][1]);
      i += 2;
    }
  }
  uint32_t triangles = 0;
  return seidel_->Triangulate(triangles, Seidel::kDetermine);
}

}  // namespace gpu
