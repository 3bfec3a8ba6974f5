// Drawing into host surfaces of every RGB-family format: the same scene must give the same RGB
// (and alpha) whatever the byte order of the host pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "velloria/imaging_model/BezierRasterPainter.h"
#include "velloria/imaging_model/Blitter.h"
#include "velloria/imaging_model/CompositingRasterPainter.h"
#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"
#include "velloria/imaging_model/SurfaceEncoder.h"
#include "velloria/pdf/render/RasterDestination.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TransientHeap.h"

namespace velloria::pdf::render {
namespace {

using namespace velloria::imaging_model;

// Three-byte codes, and four-byte codes with an alpha or filler byte at either end. Both tests
// loop over this table, so a code added here needs R, G and B in its channel string.
const uint32_t kRgbFamily[] = {kPixelFormatRGB,  kPixelFormatBGR,  kPixelFormatARGB, kPixelFormatABGR,
                               kPixelFormatRGBA, kPixelFormatBGRA, kPixelFormatXRGB, kPixelFormatXBGR,
                               kPixelFormatRGBX, kPixelFormatBGRX};

// Byte offset of channel c within a pixel. c must occur in s, as strchr gives null otherwise;
// callers ask only for R, G and B.
int32_t Pos(const char* s, char c) { return static_cast<int32_t>(std::strchr(s, c) - s); }

// Host surface of one format with a known starting picture and padding at each row's end.
struct Host {
  Host(uint32_t code, int32_t w, int32_t h) : code(code), s(ChannelStringForFormat(code)), w(w), h(h) {
    n = static_cast<int32_t>(std::strlen(s));
    // The three extra bytes make the stride differ from w * n, so code that assumes packed rows
    // lands on wrong pixels. At w = 37 a four-byte format has 151 bytes per row, which also takes
    // rows off four-byte alignment.
    row_bytes = static_cast<uint32_t>(w * n + 3);
    px.assign(row_bytes * static_cast<size_t>(h), kPad);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint8_t* p = Pixel(x, y);
        // All bytes get 0x33 before the colours go over them, so only an A or X byte keeps it. The
        // colours depend on x and y alone and wrap at 256, which gives every format the same
        // starting picture.
        for (int32_t i = 0; i < n; ++i) p[i] = 0x33;
        p[Pos(s, 'R')] = static_cast<uint8_t>(x * 9 + y * 5);
        p[Pos(s, 'G')] = static_cast<uint8_t>(x * 3 + y * 11);
        p[Pos(s, 'B')] = static_cast<uint8_t>(x + y * 7);
      }
  }
  uint8_t* Pixel(int32_t x, int32_t y) { return px.data() + y * row_bytes + x * n; }
  static constexpr uint8_t kPad = 0xC7;
  uint32_t code;
  const char* s;
  int32_t w, h, n = 0;
  uint32_t row_bytes = 0;
  std::vector<uint8_t> px;
};

struct Picture {
  std::vector<uint8_t> rgb, alpha;
};

// Runs three fills and a multiply, in that order, on a new host and returns the result as R, G, B
// plus alpha, whatever the host's byte order. producers receives the bit set of compositing
// producers the clip used. Working memory comes from the thread's transient heap, so callers open
// a ThreadLocalStoreScope first.
Picture DrawScene(uint32_t code, int32_t w, int32_t h, uint32_t* producers) {
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  Host host(code, w, h);
  const DeviceRegion region{{0, 0, w, h}, 0, w};
  RasterDestinationCPU dest(code, host.px.data(), host.row_bytes, region, false);

  // Fill 1: a constant colour at opacity 200 over a rectangle.
  static const PlaneGeometry kRgbPixel{3, 0, 1, 0, 0, 0};
  // The zero strides here and in kRgbPixel make every address lead to the same stored pixel, which
  // turns a small local array into a plane of constant opacity or colour.
  static const PlaneGeometry kOneByte{-1, 0, 0, 0, 0, 0};
  uint8_t colour[3] = {250, 40, 130};
  uint8_t opacity = 200;
  PlaneRef colour_plane{&UnboundedOrigin(), &kRgbPixel, colour, 0};
  PlaneRef opacity_plane{&UnboundedOrigin(), &kOneByte, &opacity, 0};
  FastPixelBufferRasterPainter flat(&ConstantOnePlane(), &opacity_plane, &colour_plane, heap);
  // This blit stores colour and opacity as given, without blending: (2, 4) ends as 250, 40, 130
  // with alpha 200, although the host held 38 in red there.
  BlitPainter(DeviceRegion::FromRect({2, 3, 20, 15}), dest.GetPlanes(), nullptr, flat, heap);

  // Fill 2: a gradient raster with varying alpha, overlapping fill 1.
  const PixelLayout bgra{.color_count = 3, .pixel_size = 4, .reversed = 1, .alpha_kind = 3, .color_present = 1};
  const IntRect g{10, 8, w - 4, h - 2};
  Raster* grad = Raster::Create(heap, heap, g, bgra);
  for (int32_t y = g.y0; y < g.y1; ++y)
    for (int32_t x = g.x0; x < g.x1; ++x) {
      // Colour and alpha wrap at 256: alpha is 80 at (10, 8), and 640 becomes 128 at (32, 20).
      for (int32_t k = 0; k < 3; ++k) *grad->color_ref.Address(x, y, k) = static_cast<uint8_t>(x * 17 + y * (k + 3));
      *grad->alpha_ref.Address(x, y) = static_cast<uint8_t>(x * y);
    }
  FastPixelBufferRasterPainter gradient(&ConstantOnePlane(), grad->stored.alpha, grad->stored.color, heap);
  BlitPainter(DeviceRegion::FromRect(g), dest.GetPlanes(), nullptr, gradient, heap);

  // Fill 3: an anti-aliased triangle and a curved shape in an opaque colour, composited over the
  // host pixels in place by their coverage.
  const PathPoint path[] = {{3.3f, 2.2f, kPathMove},   {33.6f, 9.1f, kPathLine},  {12.4f, 21.7f, kPathLine},
                            {0, 0, kPathClose},        {20.5f, 1.5f, kPathMove},  {36.f, 3.f, kPathCubic},
                            {30.f, 22.f, kPathCubic},  {24.2f, 17.3f, kPathCubic}, {0, 0, kPathClose}};
  EdgeListFillPainter coverage(heap, nullptr, region, PathRange(path, std::size(path)), Matrix{}, false);
  // The backdrop operand reads the same planes the blit writes, so the clip blends onto the result
  // of fills 1 and 2. The operand order is coverage, backdrop, fill.
  FastPixelBufferRasterPainter backdrop(nullptr, dest.GetPlanes().alpha, dest.GetPlanes().color, heap);
  static const PlaneGeometry kBgrPixel{3, 2, -1, 0, 0, 0};
  uint8_t fill_colour[3] = {90, 200, 30};  // B, G, R
  PlaneRef fill_plane{&UnboundedOrigin(), &kBgrPixel, fill_colour, 0};
  FastPixelBufferRasterPainter fill(&ConstantOnePlane(), &ConstantOnePlane(), &fill_plane, heap);
  RasterPainter* operands[3] = {&coverage, &backdrop, &fill};
  CompositingRasterPainter clip(heap, CompositingOp::kClip, dest.GetPlanes(), operands);
  BlitPainter(region, dest.GetPlanes(), nullptr, clip, heap);
  *producers = clip.producers_used;
  EXPECT_GT(clip.kept_backdrop_runs, 0u);

  // Multiply the gradient colour into host rows 8..19 through the surface encoder.
  TovrinSurfaceEncoder<EncoderMultiply> enc(grad->color_geo, dest.GetPixelLayout(), dest.color_layout);
  for (int32_t y = g.y0; y < 20; ++y) {
    const uint8_t* src = grad->storage + static_cast<size_t>(y - g.y0) * grad->color_geo.row_stride;
    // The source pointer stands for column g.x0 but the destination pointer for column 0. Host row
    // 8 thus pairs with raster row 0, and columns 10..32 are multiplied.
    enc.Encode(g.x0, g.x1, y, src, 0, host.px.data() + y * host.row_bytes);
  }

  Picture pic;
  // Alpha is read through the destination because three-byte formats have no alpha byte in the
  // host; dest must still be alive here.
  const PlaneRef* alpha = dest.GetPlanes().alpha;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = host.Pixel(x, y);
      for (char c : {'R', 'G', 'B'}) pic.rgb.push_back(p[Pos(host.s, c)]);
      pic.alpha.push_back(*alpha->Address(x, y));
    }
    for (uint32_t i = static_cast<uint32_t>(w * host.n); i < host.row_bytes; ++i)
      EXPECT_EQ(host.px[y * host.row_bytes + i], Host::kPad) << "padding written, row " << y;
  }
  return pic;
}

TEST(RgbFamilyDestinationTest, SceneGivesIdenticalRgbInEveryFormat) {
  ThreadLocalStoreScope scope;
  const int32_t w = 37, h = 23;
  // Producer sets are masks with one bit per CompositingProducer value.
  const uint32_t generic = 1u << static_cast<uint32_t>(CompositingProducer::kGeneric);
  uint32_t producers = 0;
  const Picture ref = DrawScene(kPixelFormatRGB, w, h, &producers);
  EXPECT_EQ(producers, generic);
  // Pixel (2, 4) only holds fill 1, (10, 7) lies inside the triangle; (0, 0) is untouched.
  EXPECT_EQ(ref.rgb[(4 * w + 2) * 3 + 0], 250);
  EXPECT_EQ(ref.rgb[(4 * w + 2) * 3 + 1], 40);
  EXPECT_EQ(ref.rgb[(4 * w + 2) * 3 + 2], 130);
  EXPECT_EQ(ref.alpha[4 * w + 2], 200);
  // (10, 7) lies one row above the gradient and the multiply, so it shows the opaque fill alone:
  // the stored B, G, R bytes 90, 200, 30 read back as R, G, B 30, 200, 90.
  EXPECT_EQ(ref.rgb[(7 * w + 10) * 3 + 0], 30);
  EXPECT_EQ(ref.rgb[(7 * w + 10) * 3 + 1], 200);
  EXPECT_EQ(ref.rgb[(7 * w + 10) * 3 + 2], 90);
  EXPECT_EQ(ref.alpha[7 * w + 10], 255);
  EXPECT_EQ(ref.alpha[0], 0);
  // Formats with an alpha or filler byte start from the host's byte (0x33), the others from a
  // cleared plane of their own; both then receive the same painted alpha.
  const Picture host_ref = DrawScene(kPixelFormatARGB, w, h, &producers);
  EXPECT_EQ(host_ref.alpha[0], 0x33);
  EXPECT_EQ(host_ref.alpha[4 * w + 2], 200);
  for (uint32_t code : kRgbFamily) {
    SCOPED_TRACE(ChannelStringForFormat(code));
    const Picture pic = DrawScene(code, w, h, &producers);
    // 4-byte BGR pixels take the specialised clip producer, the others the generic one.
    const bool bgra = code == kPixelFormatBGRA || code == kPixelFormatBGRX;
    // These two formats must avoid the generic producer but may use others beside the
    // constant-colour one; the remaining formats must use the generic one alone.
    if (bgra) {
      EXPECT_EQ(producers & generic, 0u);
      EXPECT_NE(producers & (1u << static_cast<uint32_t>(CompositingProducer::kClipCoverageConstColour)), 0u);
    } else {
      EXPECT_EQ(producers, generic);
    }
    ASSERT_EQ(pic.rgb.size(), ref.rgb.size());
    // Colour is compared with the RGB picture even where alpha began at 0x33 instead of 0, so
    // blended edge pixels must not depend on the backdrop's alpha. The first mismatch ends the
    // test.
    for (size_t i = 0; i < pic.rgb.size(); ++i)
      ASSERT_EQ(pic.rgb[i], ref.rgb[i]) << "pixel " << i / 3 % w << "," << i / 3 / w << " channel " << i % 3;
    const bool host_alpha = std::strpbrk(ChannelStringForFormat(code), "AX") != nullptr;
    EXPECT_EQ(pic.alpha, host_alpha ? host_ref.alpha : ref.alpha);
  }
}

TEST(RgbFamilyDestinationTest, MultiplyEncoderScalesOnlyTheColourBytes) {
  ThreadLocalStoreScope scope;
  static const PlaneGeometry kRgbPixel{3, 0, 1, 3, 0, 0};
  // Two pixels, meant for columns 1 and 2. 200 * 128 / 255 is about 100.4 and is stored as 100, so
  // column 1 becomes R, G, B 200, 100, 0 and column 2 becomes 100, 0, 200.
  const uint8_t source[] = {255, 128, 0, 128, 0, 255};
  for (uint32_t code : kRgbFamily) {
    SCOPED_TRACE(ChannelStringForFormat(code));
    TransientHeapMark mark(CurrentTransientHeap());
    const char* s = ChannelStringForFormat(code);
    const int32_t n = static_cast<int32_t>(std::strlen(s));
    std::vector<uint8_t> row(static_cast<size_t>(n * 4), 200);
    RasterDestinationCPU dest(code, row.data(), static_cast<uint32_t>(row.size()), {{0, 0, 4, 1}, 0, 4}, false);
    TovrinSurfaceEncoder<EncoderMultiply> enc(kRgbPixel, dest.GetPixelLayout(), dest.color_layout);
    enc.Encode(1, 3, 0, source, 0, row.data());
    for (int32_t x = 0; x < 4; ++x)
      for (int32_t i = 0; i < n; ++i) {
        uint8_t expected = 200;
        // Columns 0 and 3 lie outside the encoded range, whose end is exclusive, and A and X bytes
        // are not colour, so all of these keep 200.
        if (x >= 1 && x < 3 && s[i] != 'A' && s[i] != 'X') {
          const uint8_t sv = source[(x - 1) * 3 + (s[i] == 'R' ? 0 : s[i] == 'G' ? 1 : 2)];
          expected = sv == 255 ? 200 : sv == 128 ? 100 : 0;
        }
        EXPECT_EQ(row[x * n + i], expected) << "pixel " << x << " byte " << i;
      }
    std::vector<uint8_t> before = row;
    // Even when given the full row, the no-op encoder must leave the host bytes as they are.
    NoOpSurfaceEncoder().Encode(0, 4, 0, source, 0, row.data());
    EXPECT_EQ(row, before);
  }
}

}  // namespace
}  // namespace velloria::pdf::render
