// Fills a small single-contour path through the polygon triangulator: the path is flattened into
// one ring in device space, its points are written to the `Tessellator`'s output and the
// triangulator adds the triangles. A refused or failed fill leaves the output as it found it.
#pragma once

#include <cstdint>
#include <memory>

#include "velloria/gpu/Seidel.h"
#include "velloria/gpu/TessPath.h"
#include "velloria/gpu/Tessellator.h"

namespace gpu {

class SeidelTessellator final : public SeidelHook {
 public:
  static constexpr uint32_t kPointLimit = 30;
  // Kind flag bit that turns spreading of the outline off.
  static constexpr uint32_t kNoSpreadFlag = 4;

  explicit SeidelTessellator(Tessellator& output);
  ~SeidelTessellator() override;

  // 1 when the path was triangulated; 0 otherwise, with the output back where it was. Paths of
  // more than 30 entries or points, or with more than one contour, are refused.
  int Fill(const TessMatrix& matrix, uint32_t opCount, const float* points, const uint32_t* ops,
           const TessOptions& options);

  // The triangulator, lent to the Bezier fill adapter for the interior polygons it receives.
  Seidel& triangulator() { return *seidel_; }

  void AddIndex(uint32_t index) override { output_.AddIndex(index); }
  void SaveOutput() override;
  void RestoreOutput() override;
  uint32_t AddVertex(float x, float y) override { return output_.AddVertex(x, y); }
  uint8_t WantsSpread() override { return spread_; }
  uint8_t WantsHalfSpread() override { return 0; }

 private:
  int FillPoints(const TessMatrix& matrix, uint32_t opCount, const float* points, const uint32_t* ops);
  bool AddPoint(float x, float y);

  Tessellator& output_;
  TessOptions options_;
  std::unique_ptr<detail::SeidelPrivate<float>> seidel_;
  uint32_t pointCount_ = 0;
  uint8_t spread_ = 0;
  uint32_t saveDepth_ = 0;
  TessOutputMark saved_[3];
};

}  // namespace gpu
