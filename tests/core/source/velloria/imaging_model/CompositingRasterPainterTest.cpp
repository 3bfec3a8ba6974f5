#include "velloria/imaging_model/CompositingRasterPainter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "PaintHelpers.h"
#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"

namespace velloria::imaging_model {
namespace {

constexpr int32_t kWidth = 200, kHeight = 3;

// Coverage bytes of a whole row at once (as a text painter gives them), from a table per row;
// counts its runs.
class CoverageRows final : public RasterPainter {
 public:
  explicit CoverageRows(const std::vector<std::vector<uint8_t>>& rows) : rows_(rows) {
    buffer_.resize(kWidth);
    walkers_[0] = GenericRasterXWalker::FromPlane(ConstantZeroPlane());
    walkers_[1] = GenericRasterXWalker::FromPlane(PlaneRef{&origin_, &geometry_, buffer_.data(), 0});
    sets_[0] = GraphicXWalker{&walkers_[0], nullptr, nullptr};
    sets_[1] = GraphicXWalker{&walkers_[1], nullptr, nullptr};
    plane_sets = sets_;
    plane_set_count = 2;
  }
  void SetYImpl(int32_t y) override {
    row_ = y;
    if (y >= 0 && y < kHeight) std::memcpy(buffer_.data(), rows_[static_cast<size_t>(y)].data(), kWidth);
  }
  void IncrementYImpl() override { SetYImpl(row_ + 1); }
  int32_t SetXImpl(int32_t, int32_t x1) override {
    ++runs;
    current_set = 1;
    return x1;
  }
  int32_t runs = 0;

 private:
  const std::vector<std::vector<uint8_t>>& rows_;
  std::vector<uint8_t> buffer_;
  IntRect origin_{0, 0, kWidth, 1};
  PlaneGeometry geometry_{-1, 0, 0, 1, 0, 1};
  GenericRasterXWalker walkers_[2];
  GraphicXWalker sets_[2];
  int32_t row_ = 0;
};

// Opaque BGRA pixels made per run from the position (as a shading or image painter makes them);
// marks every pixel it produces.
class SourceRows final : public RasterPainter {
 public:
  SourceRows() {
    buffer_.resize(4 * kWidth);
    produced.assign(kWidth * kHeight, 0);
    alpha_ = GenericRasterXWalker::FromPlane(PlaneRef{&origin_, &alpha_geometry_, buffer_.data(), 0});
    colour_ = GenericRasterXWalker::FromPlane(PlaneRef{&origin_, &colour_geometry_, buffer_.data(), 0});
    one_ = GenericRasterXWalker::FromPlane(ConstantOnePlane());
    set_ = GraphicXWalker{&one_, &alpha_, &colour_};
    plane_sets = &set_;
    plane_set_count = 1;
  }
  static uint8_t Byte(int32_t x, int32_t y, int32_t c) { return static_cast<uint8_t>(x * 7 + y * 31 + c * 50); }
  void SetYImpl(int32_t y) override { row_ = y; }
  void IncrementYImpl() override { ++row_; }
  int32_t SetXImpl(int32_t x0, int32_t x1) override {
    for (int32_t x = x0; x < x1; ++x) {
      for (int32_t c = 0; c < 3; ++c) buffer_[4 * x + c] = Byte(x, row_, c);
      buffer_[4 * x + 3] = 255;
      ++produced[static_cast<size_t>(row_ * kWidth + x)];
    }
    current_set = 0;
    return x1;
  }
  std::vector<int32_t> produced;

 private:
  std::vector<uint8_t> buffer_;
  IntRect origin_{0, 0, kWidth, 1};
  PlaneGeometry alpha_geometry_{-1, 3, 0, 4, 0, 1}, colour_geometry_{3, 2, -1, 4, 0, 1};
  GenericRasterXWalker alpha_, colour_, one_;
  GraphicXWalker set_;
  int32_t row_ = 0;
};

std::vector<uint8_t> Row(std::initializer_list<std::pair<int32_t, uint8_t>> spans) {
  std::vector<uint8_t> row(kWidth, 0);
  int32_t x = 0;
  for (auto [n, v] : spans) {
    std::fill(row.begin() + x, row.begin() + x + n, v);
    x += n;
  }
  return row;
}

// Drawing an element through its coverage into the group's own pixels: every pixel is the lerp
// from the backdrop to the source by the coverage, and the source is produced only for covered
// stretches (short gaps inside them included), however the rows mix covered and empty pixels.
TEST(CompositingRasterPainterTest, InPlaceClipProducesTheSourceOnlyWhereCoverageIs) {
  struct Case {
    const char* name;
    std::vector<uint8_t> row;
    int32_t produced;  // source pixels produced on the row
  } cases[] = {
      {"no coverage", Row({{kWidth, 0}}), 0},
      {"full row", Row({{kWidth, 255}}), kWidth},
      {"glyphs apart", Row({{10, 0}, {5, 255}, {3, 90}, {40, 0}, {6, 17}, {136, 0}}), 14},
      {"short gaps stay in the run", Row({{3, 0}, {4, 200}, {31, 0}, {2, 9}, {20, 0}, {1, 255}, {139, 0}}), 58},
      {"covered to the end", Row({{150, 0}, {50, 128}}), 50},
      {"covered from the start", Row({{7, 255}, {193, 0}}), 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHeap heap;
    const IntRect rect{0, 0, kWidth, kHeight};
    Raster* group = Raster::Create(heap, heap, rect, testing::BgraLayout());
    for (uint32_t i = 0; i < group->capacity; ++i) group->storage[i] = static_cast<uint8_t>(i * 13 + 5);
    const std::vector<uint8_t> before(group->storage, group->storage + group->capacity);

    const std::vector<std::vector<uint8_t>> rows(kHeight, c.row);
    CoverageRows coverage(rows);
    FastPixelBufferRasterPainter backdrop(nullptr, group->stored.alpha, group->stored.color, heap);
    SourceRows source;
    RasterPainter* operands[3] = {&coverage, &backdrop, &source};
    CompositingRasterPainter clip(heap, CompositingOp::kClip, group->stored, operands);
    BlitPainter(DeviceRegion::FromRect(rect), group->stored, nullptr, clip, heap);

    for (int32_t y = 0; y < kHeight; ++y) {
      int32_t produced = 0;
      for (int32_t x = 0; x < kWidth; ++x) {
        produced += source.produced[static_cast<size_t>(y * kWidth + x)];
        const uint8_t k = c.row[static_cast<size_t>(x)];
        const uint8_t* b = before.data() + (y * group->color_geo.row_stride + 4 * x);
        const uint8_t* o = group->storage + (y * group->color_geo.row_stride + 4 * x);
        for (int32_t ch = 0; ch < 3; ++ch)
          ASSERT_EQ(o[2 - ch], LerpBytes(b[2 - ch], SourceRows::Byte(x, y, 2 - ch), k)) << x << "," << y;
        ASSERT_EQ(o[3], LerpBytes(b[3], 255, k)) << x << "," << y;
      }
      EXPECT_EQ(produced, c.produced) << "row " << y;
    }
    // The coverage painter is asked once per row: the runs cut from its row read the rest of it.
    EXPECT_EQ(coverage.runs, kHeight);
  }
}

}  // namespace
}  // namespace velloria::imaging_model
