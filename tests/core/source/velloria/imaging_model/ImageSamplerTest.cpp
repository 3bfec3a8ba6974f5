#include "velloria/imaging_model/ImageSampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "PaintHelpers.h"

namespace velloria::imaging_model {
namespace {

// A smooth test image, defined everywhere so that a reference can be computed analytically.
double Field(double x, double y, int c) {
  return 128 + 90 * std::sin(x / 9.0 + c) * std::cos(y / 7.0) + 20 * std::sin((x + y) / 23.0);
}

struct SourceImage {
  static constexpr int kPad = 40;
  int w, h, n;
  std::vector<uint8_t> bytes;
  SourceImage(int width, int height, int channels) : w(width), h(height), n(channels) {
    const int dw = w + 2 * kPad, dh = h + 2 * kPad;
    bytes.resize(static_cast<size_t>(dw * dh * n));
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x)
        for (int c = 0; c < n; ++c)
          bytes[static_cast<size_t>((y * dw + x) * n + c)] =
              static_cast<uint8_t>(std::lround(Field(x - kPad + 0.5, y - kPad + 0.5, c)));
  }
  ImageSamplingRequest Request(float s, bool padded) const {
    ImageSamplingRequest r;
    r.source.data = bytes.data();
    r.source.plane_count = -1;
    r.source.sample_step = n;
    r.source.row_stride = (w + 2 * kPad) * n;
    r.source.data_rect = IntRect{-kPad, -kPad, w + kPad, h + kPad};
    if (!padded) {
      r.source.first_offset = (kPad * (w + 2 * kPad) + kPad) * n;
      r.source.data_rect = IntRect{0, 0, w, h};
    }
    r.source_rect = IntRect{0, 0, w, h};
    r.matrix = Matrix{s, 0, 0, s, 0.3f, 0.7f};
    r.clip = IntRect{0, 0, static_cast<int32_t>(std::ceil(w * s)) + 1, static_cast<int32_t>(std::ceil(h * s)) + 1};
    return r;
  }
};

// Mean of the field over a device pixel's footprint in image space (box-filtered reference).
double Reference(int x, int y, float s, int c) {
  const int k = 4;
  double sum = 0;
  for (int j = 0; j < k; ++j)
    for (int i = 0; i < k; ++i) {
      const double dx = x + (i + 0.5) / k - 0.3, dy = y + (j + 0.5) / k - 0.7;
      sum += Field(dx / s, dy / s, c);
    }
  return sum / (k * k);
}

TEST(ImageSamplerTest, FilteredSamplingStaysCloseToABoxFilteredReference) {
  const SourceImage img(160, 120, 3);
  for (int32_t kind : {2, 3, 7})
    for (float s : {0.2f, 0.5f, 1.0f, 2.5f, 4.0f}) {
      TestHeap heap;
      filtering_image_sampler sampler(heap, img.Request(s, true), kind, 2, 0);
      ASSERT_TRUE(sampler.usable);
      double err = 0;
      int count = 0;
      const int margin = static_cast<int>(std::ceil(4 * s)) + 2;
      for (int32_t y = margin; y < static_cast<int32_t>(img.h * s) - margin; y += 3) {
        sampler.SampleSpan(y, sampler.span_bounds.x0, sampler.span_bounds.x1);
        for (int32_t x = margin; x < static_cast<int32_t>(img.w * s) - margin; x += 2)
          for (int c = 0; c < 3; ++c) {
            const double e = sampler.Output(x)[c] - Reference(x, y, s, c);
            err += e * e;
            ++count;
          }
      }
      ASSERT_GT(count, 0);
      const double psnr = 10 * std::log10(255.0 * 255.0 / (err / count));
      EXPECT_GE(psnr, 30) << "kind " << kind << " scale " << s;
    }
}

TEST(ImageSamplerTest, UnitScaleInterpolatesBetweenTheRightNeighbours) {
  const SourceImage img(30, 20, 1);
  auto src = [&](int x, int y) {
    return double(img.bytes[static_cast<size_t>((y + SourceImage::kPad) * (30 + 80) + x + SourceImage::kPad)]);
  };
  for (int32_t kind : {2, 3, 7}) {
    TestHeap heap;
    ImageSamplingRequest r = img.Request(1, true);
    r.matrix = Matrix{1, 0, 0, 1, 0, 0};  // pixel centres on pixel centres: an exact copy
    filtering_image_sampler f(heap, r, kind, 2, 0);
    f.SampleSpan(7, 0, 30);
    for (int32_t x = 2; x < 28; ++x) EXPECT_NEAR(f.Output(x)[0], src(x, 7), 1) << kind << " " << x;
  }
  // A quarter-pixel shift to the right: the triangle mixes 3/4 of the pixel with 1/4 of its
  // left neighbour (in both axes).
  TestHeap heap;
  ImageSamplingRequest r = img.Request(1, true);
  r.matrix = Matrix{1, 0, 0, 1, 0.25f, 0.25f};
  filtering_image_sampler f(heap, r, 2, 0, 0);
  f.SampleSpan(7, 0, 30);
  for (int32_t x = 2; x < 28; ++x) {
    const double row7 = 0.75 * src(x, 7) + 0.25 * src(x - 1, 7), row6 = 0.75 * src(x, 6) + 0.25 * src(x - 1, 6);
    EXPECT_NEAR(f.Output(x)[0], 0.75 * row7 + 0.25 * row6, 1.01) << x;
  }
}

TEST(ImageSamplerTest, NearestNeighbourCopiesThePixelUnderTheCentre) {
  const SourceImage img(20, 10, 1);
  TestHeap heap;
  ImageSamplingRequest r = img.Request(3, false);
  nn_image_sampler nn(heap, r);
  EXPECT_TRUE(nn.edge_extended);
  nn.SampleSpan(13, 0, 0);
  for (int32_t x = nn.span_bounds.x0; x < nn.span_bounds.x1; ++x) {
    const int i = std::clamp(static_cast<int>(std::floor((x + 0.5 - 0.3) / 3)), 0, 19);
    const int j = std::clamp(static_cast<int>(std::floor((13 + 0.5 - 0.7) / 3)), 0, 9);
    EXPECT_EQ(nn.Output(x)[0], img.bytes[static_cast<size_t>((j + SourceImage::kPad) * (20 + 80) + i + SourceImage::kPad)])
        << x;
  }
}

// Rows of one sampler, in any order: a sheared image starts each row at another column, an
// unsheared one at the same; either way every pixel is the one under its centre.
TEST(ImageSamplerTest, NearestNeighbourRowsFollowTheShear) {
  const SourceImage img(20, 10, 1);
  for (const float shear : {0.0f, 1.5f, -2.25f}) {
    SCOPED_TRACE(shear);
    TestHeap heap;
    ImageSamplingRequest r = img.Request(3, false);
    r.matrix.c = shear;
    r.clip.x0 = -40;
    r.clip.x1 += 40;
    nn_image_sampler nn(heap, r);
    const double det = double(r.matrix.a) * r.matrix.d - double(r.matrix.b) * r.matrix.c;
    for (const int32_t y : {13, 14, 2, 29, 29, 7}) {
      nn.SampleSpan(y, 0, 0);
      for (int32_t x = nn.span_bounds.x0; x < nn.span_bounds.x1; ++x) {
        const double dx = x + 0.5 - r.matrix.e, dy = y + 0.5 - r.matrix.f;
        const double u = (r.matrix.d * dx - r.matrix.c * dy) / det, v = (r.matrix.a * dy - r.matrix.b * dx) / det;
        const int i = std::clamp(static_cast<int>(std::floor(u)), 0, 19);
        const int j = std::clamp(static_cast<int>(std::floor(v)), 0, 9);
        ASSERT_EQ(nn.Output(x)[0],
                  img.bytes[static_cast<size_t>((j + SourceImage::kPad) * (20 + 80) + i + SourceImage::kPad)])
            << "row " << y << " column " << x;
      }
    }
  }
}

TEST(ImageSamplerTest, FilterThatNeedsMissingMarginsIsUnusable) {
  const SourceImage img(20, 10, 1);
  TestHeap heap;
  filtering_image_sampler f(heap, img.Request(1.5f, false), 3, 2, 0);
  EXPECT_FALSE(f.usable);
  f.SampleSpan(3, 0, 10);  // writes nothing, reads nothing
  for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(f.Output(x)[0], 0);
}

TEST(ImageSamplerTest, SingularMatrixIsRejectedAndEmptySpansWriteNothing) {
  const SourceImage img(20, 10, 1);
  TestHeap heap;
  ImageSamplingRequest r = img.Request(1, true);
  r.matrix = Matrix{1, 2, 2, 4, 0, 0};
  EXPECT_THROW(nn_image_sampler(heap, r), velloria::error);
  filtering_image_sampler f(heap, img.Request(1, true), 2, 0, 0);
  f.SampleSpan(2, 8, 8);
  f.SampleSpan(2, 9, 3);
  for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(f.Output(x)[0], 0);
}

TEST(ImageSamplerTest, SourceExpandedForTheFilterKeepsItUsable) {
  // A buffer widened by `ExpandRectForFilter` at each axis's scale holds every sample a filtering
  // sampler reads, also at reductions whose filters reach past a fixed few pixels; one column less
  // on either side does not.
  const Matrix cases[] = {
      {0.464f, 0, 0, -0.5256f, 0, 400},  // anisotropic, flipped: an 8-tap cubic
      {0.3f, 0, 0, 0.3f, 0, 0},          // box
      {0.05f, 0, 0, 0.98f, 0, 0},        // strongly anisotropic
      {0, 0.3f, -0.6f, 0, 600, 0},       // quarter turn
      {0.02f, 0, 0, 0.02f, 0, 0},        // the widest box the cap allows
  };
  const IntRect source{0, 0, 640, 760};
  std::vector<uint8_t> bytes;
  for (const Matrix& m : cases) {
    float sx = 1, sy = 1;
    ImageAxisScales(m, sx, sy);
    IntRect across, down;
    ExpandRectForFilter(across, source, true, 3, sx);
    ExpandRectForFilter(down, source, true, 3, sy);
    const IntRect wide{across.x0, down.y0, across.x1, down.y1};
    ASSERT_LE(wide.x0, source.x0);
    ASSERT_GE(wide.x1, source.x1);
    bytes.assign(size_t(wide.x1 - wide.x0) * size_t(wide.y1 - wide.y0), 0);
    for (int trim = 0; trim <= 1; ++trim) {
      for (int side = 0; side < (trim ? 2 : 1); ++side) {
        TestHeap heap;
        ImageSamplingRequest r;
        r.source.data = bytes.data();
        r.source.plane_count = 1;
        r.source.row_stride = wide.x1 - wide.x0;
        r.source.data_rect = wide;
        if (trim) (side ? r.source.data_rect.x1 : r.source.data_rect.x0) += side ? -1 : 1;
        r.source_rect = source;
        r.matrix = m;
        r.clip = IntRect{0, 0, 700, 700};
        r.stay_inside = true;
        filtering_image_sampler f(heap, r, 3, 2, 0);
        EXPECT_EQ(f.usable, trim == 0) << "matrix " << m.a << " " << m.b << " " << m.c << " " << m.d
                                       << " trimmed " << trim << " side " << side;
      }
    }
  }
}

TEST(ImageSamplerTest, AnisotropicReductionFiltersEachAxisByItsOwnScale) {
  // 400 x 40 samples: columns alternate 0 and 50, rows 20 on add 200. Reduced 20 times across and
  // barely down, the columns average out while the edge between the halves stays within a pixel or
  // two of where it lies (a single filter for both axes would spread it over about 16 rows).
  constexpr int kW = 400, kH = 40, kPad = 12;
  const IntRect data{-kPad, -kPad, kW + kPad, kH + kPad};
  std::vector<uint8_t> bytes(size_t(kW + 2 * kPad) * size_t(kH + 2 * kPad));
  for (int y = data.y0; y < data.y1; ++y)
    for (int x = data.x0; x < data.x1; ++x)
      bytes[size_t(y - data.y0) * size_t(kW + 2 * kPad) + size_t(x - data.x0)] =
          static_cast<uint8_t>((std::clamp(y, 0, kH - 1) >= 20 ? 200 : 0) + ((x & 1) ? 50 : 0));
  for (const bool axis_aligned_path : {true, false}) {
    TestHeap heap;
    ImageSamplingRequest r;
    r.source.data = bytes.data();
    r.source.plane_count = 1;
    r.source.row_stride = kW + 2 * kPad;
    r.source.data_rect = data;
    r.source_rect = IntRect{0, 0, kW, kH};
    // A tiny shear sends the sampler down its general loop.
    r.matrix = Matrix{0.05f, 0, axis_aligned_path ? 0.0f : 1e-6f, 0.95f, 0, 0};
    r.clip = IntRect{0, 0, 20, 38};
    r.stay_inside = true;
    filtering_image_sampler f(heap, r, 3, 2, 0);
    ASSERT_TRUE(f.usable);
    for (int32_t y = 0; y < 38; ++y) {
      f.SampleSpan(y, 0, 20);
      for (int32_t x = 2; x < 18; ++x) {
        const int v = f.Output(x)[0];
        if (y <= 16) {
          EXPECT_NEAR(v, 25, 3) << "row " << y << " x " << x << " general " << !axis_aligned_path;
        } else if (y >= 21) {
          EXPECT_NEAR(v, 225, 3) << "row " << y << " x " << x << " general " << !axis_aligned_path;
        }
      }
    }
  }
}

TEST(ImageSamplerTest, PlanesMarkedIdenticalAndSplitSpansGiveTheWholeRowsResult) {
  // Three planes holding the same samples. The reference samples every plane a whole row at a time;
  // the sampler under test is told the planes are identical and samples each row as a wide span and
  // a one-pixel span in turn (as an image's right edge comes), so that the columns it keeps for the
  // wide span are reused, and the output must be the same bytes.
  const SourceImage img(160, 120, 1);
  const size_t plane = img.bytes.size();
  std::vector<uint8_t> planes(plane * 3);
  for (int p = 0; p < 3; ++p) std::copy(img.bytes.begin(), img.bytes.end(), planes.begin() + ptrdiff_t(p * plane));
  for (const bool nearest : {false, true})
    for (float s : {0.3f, 0.5f, 1.0f, 1.7f}) {
      ImageSamplingRequest r = img.Request(s, true);
      r.source.data = planes.data();
      r.source.plane_count = 3;
      r.source.sample_step = 1;
      r.source.plane_stride = static_cast<int32_t>(plane);
      r.stay_inside = true;
      TestHeap heap;
      ImageSamplingRequest marked = r;
      marked.source.planes_identical = true;
      base_image_sampler* whole = nullptr;
      base_image_sampler* split = nullptr;
      if (nearest) {
        whole = heap.New<nn_image_sampler>(heap, r);
        split = heap.New<nn_image_sampler>(heap, marked);
      } else {
        auto* a = heap.New<filtering_image_sampler>(heap, r, 2, 2, 0);
        auto* b = heap.New<filtering_image_sampler>(heap, marked, 2, 2, 0);
        ASSERT_TRUE(a->usable && b->usable);
        whole = a, split = b;
      }
      const int32_t x0 = whole->span_bounds.x0, x1 = whole->span_bounds.x1;
      ASSERT_GT(x1 - x0, 2);
      for (int32_t y = whole->span_bounds.y0; y < whole->span_bounds.y1; ++y) {
        whole->SampleSpan(y, x0, x1);
        split->SampleSpan(y, x0, x1 - 1);
        split->SampleSpan(y, x1 - 1, x1);
        for (int p = 0; p < 3; ++p)
          for (int32_t x = x0; x < x1; ++x)
            ASSERT_EQ(split->Output(x, p)[0], whole->Output(x, p)[0])
                << (nearest ? "nearest" : "filtering") << " scale " << s << " at " << x << "," << y << " plane " << p;
      }
    }
}

}  // namespace
}  // namespace velloria::imaging_model
