/*
 * Builds image pipe stages over in-memory buffers, pulls every row through the last stage and
 * compares the bytes exactly. A stage is constructed over a reference to the one before it, so
 * sources are declared first and outlive what reads them, and a chain is read once, from its end.
 * Expected bytes are either written out by hand or computed by a plain per-sample loop over the
 * same pseudo-random input. The closing tests leave the pipes and check the arithmetic that picks
 * which part of an image to keep and by which power of two to shrink it.
 */
#include "velloria/imaging_model/ImagePipe.h"

#include <gtest/gtest.h>

#include <vector>

#include "PaintHelpers.h"

namespace velloria::pdf::render {
namespace {

using velloria::imaging_model::TestHeap;

// Takes one row per line of the pipe's rectangle and joins them without padding. This uses up the
// pipe, so a test that needs the same pixels again builds a new source. The rectangle's origin
// affects only the number of rows, as NextRow takes no position.
std::vector<uint8_t> Rows(ImagePipe& p) {
  std::vector<uint8_t> out;
  const IntRect r = ToIntRect(p.GetRect());
  for (int32_t y = r.y0; y < r.y1; ++y) {
    const uint8_t* row = p.NextRow();
    out.insert(out.end(), row, row + p.RowBytes());
  }
  return out;
}

TEST(ImagePipeTest, UnpackingDepths) {
  struct Case {
    uint32_t bpc;
    bool inverted, raw;
    std::vector<uint8_t> packed;
    uint32_t width;
    // Samples are spread over 0..255 unless raw: a 2-bit 1 becomes 1 * 255 / 3 = 85, and the 4-bit
    // 8 in 0x18 becomes 8 * 17 = 136 but stays 8 when raw. At 16 bits the high byte alone is kept,
    // so 0x1234 gives 0x12, or 255 - 0x12 = 0xED inverted.
    std::vector<uint8_t> expected;
  } cases[] = {
      {1, false, false, {0b10100000}, 4, {255, 0, 255, 0}},
      {1, true, false, {0b10100000}, 4, {0, 255, 0, 255}},
      {2, false, false, {0b00011011}, 4, {0, 85, 170, 255}},
      {4, false, false, {0x0F, 0x18}, 4, {0, 255, 17, 136}},
      {4, false, true, {0x0F, 0x18}, 4, {0, 15, 1, 8}},
      {16, false, false, {0x12, 0x34, 0xFF, 0x00}, 2, {0x12, 0xFF}},
      {16, true, false, {0x12, 0x34, 0xFF, 0x00}, 2, {0xED, 0x00}},
  };
  for (const auto& c : cases) {
    TestHeap heap;
    BufferImagePipe src(c.packed.data(), static_cast<uint32_t>(c.packed.size()), c.bpc,
                        IntRect{0, 0, static_cast<int32_t>(c.width), 1});
    DecoderImagePipe d(heap, src, c.bpc, 1, c.inverted, c.raw);
    EXPECT_EQ(Rows(d), c.expected) << c.bpc << " " << c.inverted << " " << c.raw;
  }
  TestHeap heap;
  const uint8_t byte = 0;
  // A depth of 3 bits has no unpacking, and the constructor has to throw before any row is
  // requested.
  BufferImagePipe src(&byte, 1, 3, IntRect{0, 0, 1, 1});
  EXPECT_THROW(DecoderImagePipe(heap, src, 3, 1, false, false), velloria::error);
}

TEST(ImagePipeTest, UnpackingAndReductionMatchSampleBySampleReference) {
  // Odd widths leave partial bytes and partial reduction blocks at the row end.
  uint32_t seed = 12345;
  // A fixed seed makes each run see the same data. The upper half of the state is used because the
  // low bits of such a generator repeat after short periods.
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (uint32_t bpc : {1u, 2u, 4u, 16u})
    for (uint32_t n : {1u, 3u})
      for (uint32_t width : {1u, 7u, 8u, 13u, 40u}) {
        // Rows start on a byte boundary: 7 pixels of 3 one-bit components are 21 bits, hence 3
        // bytes with 3 unused bits at the end.
        const uint32_t samples = width * n, row = (samples * bpc + 7) / 8, rows = 3;
        std::vector<uint8_t> packed(size_t(row) * rows);
        for (auto& b : packed) b = static_cast<uint8_t>(next());
        for (int mode = 0; mode < 3; ++mode) {
          // Modes are plain, inverted and raw. Raw is left out at 16 bits, where mode 2 repeats
          // the plain case.
          const bool inverted = mode == 1, raw = mode == 2 && bpc < 16;
          std::vector<uint8_t> want;
          const uint32_t max = bpc == 16 ? 0 : (1u << bpc) - 1;
          for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t i = 0; i < samples; ++i) {
              const uint8_t* r = packed.data() + size_t(y) * row;
              uint32_t v;
              if (bpc == 16) {
                v = r[i * 2];
              } else {
                const uint32_t bit = i * bpc;
                // Samples are packed from the most significant bit down. For 2-bit sample 1, bit
                // is 2 and the shift is 8 - 2 - 2 = 4, selecting bits 5 and 4. Depths 1, 2 and 4
                // divide 8, so a sample never straddles two bytes.
                const uint32_t s = (r[bit / 8] >> (8 - bpc - bit % 8)) & max;
                // The division is exact, since 255 is a multiple of 1, 3 and 15; no rounding rule
                // is involved.
                v = raw ? s : s * 255 / max;
              }
              want.push_back(static_cast<uint8_t>(inverted ? 255 - v : v));
            }
          TestHeap heap;
          BufferImagePipe src(packed.data(), row, bpc * n, IntRect{0, 0, int32_t(width), int32_t(rows)});
          DecoderImagePipe d(heap, src, bpc, n, inverted, raw);
          const std::vector<uint8_t> got = Rows(d);
          ASSERT_EQ(got, want) << "bpc " << bpc << " n " << n << " width " << width << " mode " << mode;

          // Feeds the reducer from the reference bytes, not from the decoder, which Rows has
          // already drained; a failure here therefore points at the reduction alone.
          for (uint32_t shift : {1u, 2u, 3u}) {
            const uint32_t f = 1u << shift, out_w = (width + f - 1) / f;
            std::vector<uint8_t> reduced;
            for (uint32_t y = 0; y < rows; ++y)
              for (uint32_t x = 0; x < out_w; ++x)
                for (uint32_t c = 0; c < n; ++c) {
                  uint32_t sum = 0;
                  // A block that runs past the row repeats the last pixel and still divides by f.
                  // With width 7 and f = 4, the second block averages pixels 4, 5, 6 and 6. The
                  // mean is truncated.
                  for (uint32_t i = 0; i < f; ++i)
                    sum += want[(size_t(y) * width + std::min(x * f + i, width - 1)) * n + c];
                  reduced.push_back(static_cast<uint8_t>(sum >> shift));
                }
            BufferImagePipe src8(want.data(), samples, 8 * n, IntRect{0, 0, int32_t(width), int32_t(rows)});
            HorizThumbnailImagePipe h(heap, src8, shift, n);
            EXPECT_EQ(Rows(h), reduced) << "n " << n << " width " << width << " shift " << shift;
          }
        }
      }
}

TEST(ImagePipeTest, DecodeArrayResultsAreClampedNotWrapped) {
  // Two components, interleaved: component 0 is 0, 255, 128; component 1 is 128, 0, 255.
  const std::vector<uint8_t> px = {0, 128, 255, 0, 128, 255};
  struct Case {
    std::vector<float> decode;
    // Worked by hand, for decode {-1, 0.5} on component 0: 255 maps to -255 + 255 * 1.5 = 127.5,
    // giving 127, and 128 maps to -63, clamped to 0. Sample 128 inverts to 127 in the uniform case
    // but to 126 in the per-component one, so the two routes differ in rounding and these values
    // pin both.
    std::vector<uint8_t> expected;
  } cases[] = {
      {{1, 0, 1, 0}, {255, 127, 0, 255, 127, 0}},              // uniform inversion through the table
      {{0, 2, 0, 2}, {0, 255, 255, 0, 255, 255}},              // uniform, beyond 1: clamped
      {{-1, 1, -1, 1}, {0, 1, 255, 0, 1, 255}},                // uniform, below 0: clamped
      {{0, 2, 1, 0}, {0, 126, 255, 255, 255, 0}},              // per component, beyond 1: clamped
      {{-1, 0.5f, 0, 1}, {0, 128, 127, 0, 0, 255}},            // per component, below 0: clamped
  };
  for (const auto& c : cases) {
    TestHeap heap;
    BufferImagePipe src(px.data(), 6, 16, IntRect{0, 0, 3, 1});
    DecodeArrayImagePipe d(heap, src, 2, c.decode);
    EXPECT_EQ(Rows(d), c.expected) << c.decode[0] << " " << c.decode[1] << " " << c.decode[2];
  }
  // No Decode stage over raw colour-table indexes, after colour keying, or after inverted unpacking.
  EXPECT_TRUE(NeedsDecodeArrayStage(true, 8, false, false, false));
  EXPECT_FALSE(NeedsDecodeArrayStage(true, 8, false, false, true));
  EXPECT_FALSE(NeedsDecodeArrayStage(true, 8, false, true, false));
  EXPECT_FALSE(NeedsDecodeArrayStage(true, 1, true, false, false));
  // Differs from the check above in depth alone: the third flag suppresses the stage at 1 bit but
  // not at 8.
  EXPECT_TRUE(NeedsDecodeArrayStage(true, 8, true, false, false));
}

TEST(ImagePipeTest, ColorKeyMaskMarksPixelsOutsideTheRanges) {
  TestHeap heap;
  const std::vector<uint8_t> rgb = {10, 10, 10, 10, 200, 10, 0, 0, 0};
  // Low and high bounds in pairs, one pair per component. A pixel gets 0 only if all its
  // components are in range: the second fails on 200 alone, and the third because 0 lies below 5.
  const int32_t ranges[] = {5, 20, 5, 20, 5, 20};
  BufferImagePipe src(rgb.data(), 9, 24, IntRect{0, 0, 3, 1});
  ColorKeyMaskImagePipe m(heap, src, 8, 3, ranges);
  EXPECT_EQ(m.BitsPerPixel(), 8u);
  EXPECT_EQ(Rows(m), (std::vector<uint8_t>{0, 255, 255}));
}

TEST(ImagePipeTest, SubsectionAndThumbnailReduction) {
  // 5 x 3 gray image; subsection columns 1..5, rows 1..3; then halved both ways.
  std::vector<uint8_t> img(15);
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i * 10);
  TestHeap heap;
  BufferImagePipe src(img.data(), 5, 8, IntRect{0, 0, 5, 3});
  // The rectangle is half-open, so columns 1 to 4 of rows 1 and 2 remain; the first kept sample is
  // index 5 + 1 = 6, value 60.
  SubsectionImagePipe sub(heap, src, IntRect{1, 1, 5, 3});
  EXPECT_EQ(Rows(sub), (std::vector<uint8_t>{60, 70, 80, 90, 110, 120, 130, 140}));

  // The subsection has already consumed the first source, so the reduction starts from a new one.
  BufferImagePipe src2(img.data(), 5, 8, IntRect{0, 0, 5, 3});
  HorizThumbnailImagePipe h(heap, src2, 1, 1);
  EXPECT_EQ(h.RowBytes(), 3u);  // 5 pixels -> 3, the last averaging the fifth with itself
  VertThumbnailImagePipe v(heap, h, 1, 1);
  EXPECT_EQ(v.GetRect().y1, 2);
  // Rows: (0,10,20,30,40) -> (5,25,40); (50..90) -> (55,75,90); (100..140) -> (105,125,140).
  // Vertical: (5+55)/2, ...; last row repeated: 105, 125, 140.
  EXPECT_EQ(Rows(v), (std::vector<uint8_t>{30, 50, 65, 105, 125, 140}));
}

TEST(ImagePipeTest, BitReductionMatchesUnpackingThenReducing) {
  // Widths leave partial bytes and partial cells; heights leave partial cells (the last row
  // repeated); the levels are plain, inverted and a Decode array's.
  uint32_t seed = 777;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  // Each pair holds the output level for a 0 bit and for a 1 bit.
  const std::pair<uint8_t, uint8_t> levels[] = {{0, 255}, {255, 0}, {0, 127}, {64, 200}};
  // The largest shift makes cells of 512 pixels, wider and taller than any image here, so a single
  // cell covers everything and is mostly repeated edge.
  for (uint32_t width : {1u, 5u, 8u, 13u, 40u, 100u, 257u})
    for (uint32_t rows : {1u, 3u, 17u})
      for (uint32_t shift : {1u, 2u, 3u, 4u, 6u, 9u}) {
        const uint32_t row = (width + 7) / 8;
        std::vector<uint8_t> packed(size_t(row) * rows);
        for (auto& b : packed) b = static_cast<uint8_t>(next() & 0xFF);
        // Sparse and dense rows as well as random ones.
        if (rows > 2) packed[row] = 0, packed[2 * size_t(row) - 1] = 0xFF;
        for (const auto& [zero, one] : levels) {
          TestHeap heap;
          std::vector<uint8_t> bytes;
          for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < width; ++x)
              bytes.push_back((packed[size_t(y) * row + x / 8] >> (7 - x % 8)) & 1 ? one : zero);
          BufferImagePipe src8(bytes.data(), width, 8, IntRect{0, 0, int32_t(width), int32_t(rows)});
          // The one-step reducer must equal this two-step result byte for byte. The horizontal
          // means are already truncated before rows are combined, so dividing a cell's total once
          // could round differently.
          HorizThumbnailImagePipe h(heap, src8, shift, 1);
          VertThumbnailImagePipe v(heap, h, shift, 1);
          BufferImagePipe src1(packed.data(), row, 1, IntRect{0, 0, int32_t(width), int32_t(rows)});
          BitThumbnailImagePipe bits(heap, src1, shift, zero, one);
          ASSERT_EQ(bits.RowBytes(), v.RowBytes());
          ASSERT_EQ(ToIntRect(bits.GetRect()).y1, ToIntRect(v.GetRect()).y1);
          EXPECT_EQ(Rows(bits), Rows(v)) << "width " << width << " rows " << rows << " shift " << shift << " levels "
                                         << int(zero) << " " << int(one);
        }
      }
}

TEST(ImagePipeTest, DrainDeinterleavesIntoPlanes) {
  const std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  BufferImagePipe src(rgb.data(), 6, 24, IntRect{0, 0, 2, 2});
  std::vector<uint8_t> planes(12, 0);
  // Each plane takes 4 bytes in rows of 2. The green-position value 11, component 1 of pixel (1,
  // 1), lands at 4 + 2 + 1 = 7.
  DrainImagePipe(src, planes.data(), 2, 4, 3, true);
  EXPECT_EQ(planes, (std::vector<uint8_t>{1, 4, 7, 10, 2, 5, 8, 11, 3, 6, 9, 12}));
}

}  // namespace
}  // namespace velloria::pdf::render

namespace velloria::pdf::render {
namespace {

using velloria::imaging_model::Matrix;

TEST(ImageSubsectionTest, ReductionAndRectangle) {
  struct Case {
    const char* name;
    int32_t w, h;
    Matrix m;
    IntRect clip;
    // The expected power-of-two reduction; -1 means it is not checked, as for a singular matrix,
    // where only the empty rectangle matters. Scale 0.2 shrinks 5 times, and the power of two that
    // does not exceed this is 4, hence shift 2.
    int32_t shift;
    IntRect rect;
  } cases[] = {
      {"inside the clip keeps everything", 100, 50, Matrix{1, 0, 0, 1, 10, 10}, {0, 0, 500, 500}, 0, {0, 0, 100, 50}},
      {"0.2 scale reduces by 4", 100, 100, Matrix{0.2f, 0, 0, 0.2f, 0, 0}, {0, 0, 500, 500}, 2, {0, 0, 100, 100}},
      {"half outside: only what reaches the clip", 100, 100, Matrix{1, 0, 0, 1, 0, 0}, {0, 0, 40, 30}, 0,
       {0, 0, 41, 31}},
      {"wholly outside: nothing", 100, 100, Matrix{1, 0, 0, 1, 1000, 0}, {0, 0, 40, 30}, 0, {0, 0, 0, 0}},
      {"singular matrix: nothing", 100, 100, Matrix{0, 0, 0, 0, 0, 0}, {0, 0, 40, 30}, -1, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    ImageSubsection s;
    ComputeImageSubsection(s, c.w, c.h, 8, 1, c.clip, c.m);
    if (c.shift >= 0) {
      EXPECT_EQ(s.thumbnail_shift, c.shift) << c.name;
    }
    EXPECT_EQ(s.rect.x0, c.rect.x0) << c.name;
    EXPECT_EQ(s.rect.y0, c.rect.y0) << c.name;
    EXPECT_EQ(s.rect.x1, c.rect.x1) << c.name;
    EXPECT_EQ(s.rect.y1, c.rect.y1) << c.name;
  }
}

TEST(ImageSubsectionTest, HugeImageDrawnSmallKeepsAboutItsDeviceSize) {
  // 1,000,000 x 1,000,000 pixels drawn 20 x 20 device pixels, inside the clip.
  ImageSubsection s;
  const float k = 20.0f / 1e6f;
  ComputeImageSubsection(s, 1000000, 1000000, 8, 3, IntRect{0, 0, 100, 100}, Matrix{k, 0, 0, k, 5, 5});
  // Size after reduction, rounded up, in 64 bits so that the sum cannot overflow. If the whole
  // image is kept, shift 15 gives 31 pixels per axis, while shift 14 would give 62 and break the
  // limit of 40.
  const int64_t kept_w = ((int64_t(s.rect.x1) - s.rect.x0) + (int64_t(1) << s.thumbnail_shift) - 1) >> s.thumbnail_shift;
  const int64_t kept_h = ((int64_t(s.rect.y1) - s.rect.y0) + (int64_t(1) << s.thumbnail_shift) - 1) >> s.thumbnail_shift;
  EXPECT_LE(kept_w, 40);
  EXPECT_LE(kept_h, 40);
  // The matrix has to be rescaled to map reduced pixels: each one covers 2^shift source pixels, so
  // its step on the device grows by that factor.
  EXPECT_NEAR(s.matrix.a, k * float(1 << s.thumbnail_shift), 1e-6);
}

}  // namespace
}  // namespace velloria::pdf::render
