/*
 * Checks how a raster destination turns a pixel format code, a base pointer, a row stride and a
 * region into the plane and layout descriptions used for drawing. A table of format codes drives
 * the main test, which compares the geometry numbers and then the addresses computed from them.
 * The other tests cover destinations without alpha, with no area or with no host memory, and
 * format codes that raise an error. Each test opens a thread-local store scope first, then marks
 * the transient heap before constructing destinations.
 */
#include "velloria/pdf/render/RasterDestination.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TransientHeap.h"

namespace velloria::pdf::render {
namespace {

// The rectangle starts at the origin, so region coordinates equal host pixel coordinates and the
// address checks need no offset.
DeviceRegion Region(int32_t w, int32_t h) { return DeviceRegion{{0, 0, w, h}, 0, w}; }

// Expected numbers for one format code. A negative step walks the channels backwards: BGR has
// offset 2 and step -1, which puts R at byte 2, G at byte 1 and B at byte 0. In the table,
// reversed is 1 exactly where the step is -1, and storage_kind is 1 exactly where alpha needs its
// own plane.
struct LayoutCase {
  uint32_t code;
  int32_t color_count, color_offset, color_step, pixel;
  uint8_t color_whole;
  int32_t alpha_offset;  // -1: a separate one-byte plane
  int32_t storage_kind;
  int32_t reversed;
  int32_t model;
};

TEST(RasterDestinationTest, FormatCodesGiveTheHostPlaneLayouts) {
  ThreadLocalStoreScope scope;
  const LayoutCase cases[] = {
      {kPixelFormatL, 1, 0, 1, 1, 0, -1, 1, 0, 0},
      {kPixelFormatRGB, 3, 0, 1, 3, 0, -1, 1, 0, 1},
      {kPixelFormatBGR, 3, 2, -1, 3, 0, -1, 1, 1, 1},
      {kPixelFormatARGB, 3, 1, 1, 4, 0, 0, 0, 0, 1},
      {kPixelFormatABGR, 3, 3, -1, 4, 0, 0, 0, 1, 1},
      {kPixelFormatRGBA, 3, 0, 1, 4, 0, 3, 0, 0, 1},
      {kPixelFormatBGRA, 3, 2, -1, 4, 0, 3, 0, 1, 1},
      {kPixelFormatXRGB, 3, 1, 1, 4, 0, 0, 0, 0, 1},
      {kPixelFormatXBGR, 3, 3, -1, 4, 0, 0, 0, 1, 1},
      {kPixelFormatRGBX, 3, 0, 1, 4, 0, 3, 0, 0, 1},
      {kPixelFormatBGRX, 3, 2, -1, 4, 0, 3, 0, 1, 1},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.code);
    TransientHeapMark mark(CurrentTransientHeap());
    const int32_t w = 100, h = 50;
    // Eight spare bytes end each row, so a stride computed from the width fails: RGB gives 308
    // here, not 300.
    const uint32_t row_bytes = static_cast<uint32_t>(w * c.pixel + 8);
    // The nonzero fill makes any write by the constructor show up in the last loop.
    std::vector<uint8_t> host(row_bytes * h, 0xEE);
    RasterDestinationCPU d(c.code, host.data(), row_bytes, Region(w, h), false);
    const PlaneGeometry& cg = d.color_layout;
    EXPECT_EQ(cg.channel_count, c.color_count);
    EXPECT_EQ(cg.first_offset, c.color_offset);
    EXPECT_EQ(cg.channel_step, c.color_step);
    EXPECT_EQ(cg.x_step, static_cast<uint32_t>(c.pixel));
    EXPECT_EQ(cg.row_stride, row_bytes);
    EXPECT_EQ(cg.exclusive, c.color_whole);
    EXPECT_EQ(d.color_model, c.model);
    EXPECT_EQ(d.GetRowBytes(), row_bytes);
    EXPECT_EQ(d.GetBaseAddress(), host.data());
    EXPECT_FALSE(d.IsAccelerated());

    const PixelLayout& l = d.GetPixelLayout();
    EXPECT_EQ(l.kind, c.storage_kind);
    EXPECT_EQ(l.reversed, c.reversed);
    EXPECT_EQ(l.pixel_size, c.pixel);
    EXPECT_EQ(l.color_count, c.color_count);
    EXPECT_EQ(l.alpha_kind, 3);
    EXPECT_EQ(l.shape_kind, 0);

    const PlaneTriple& p = d.GetPlanes();
    EXPECT_EQ(p.shape, nullptr);
    ASSERT_NE(p.color, nullptr);
    ASSERT_NE(p.alpha, nullptr);
    EXPECT_EQ(p.color->data, host.data());
    EXPECT_EQ(p.alpha->geometry->channel_count, -1);
    // The X formats take this branch too: their unused byte is described as the alpha channel, as
    // XRGB and ARGB both expect offset 0.
    if (c.alpha_offset >= 0) {
      EXPECT_EQ(p.alpha->data, host.data());
      EXPECT_EQ(p.alpha->geometry->first_offset, c.alpha_offset);
      EXPECT_EQ(p.alpha->geometry->x_step, static_cast<uint32_t>(c.pixel));
      EXPECT_EQ(p.alpha->geometry->row_stride, row_bytes);
      EXPECT_EQ(d.separate_alpha(), nullptr);
    } else {
      // A zeroed (fully transparent) plane of its own, one byte per pixel.
      ASSERT_NE(d.separate_alpha(), nullptr);
      // The plane is packed without the host's row padding: 100 x 50 pixels give 5000 bytes with a
      // stride of 100.
      EXPECT_EQ(d.separate_alpha_size(), static_cast<size_t>(w * h));
      EXPECT_EQ(p.alpha->data, d.separate_alpha());
      EXPECT_EQ(p.alpha->geometry->x_step, 1u);
      EXPECT_EQ(p.alpha->geometry->row_stride, static_cast<uint32_t>(w));
      for (size_t i = 0; i < d.separate_alpha_size(); ++i) ASSERT_EQ(d.separate_alpha()[i], 0) << i;
    }
    // The colour of pixel (7, 3) lands at its channel letters.
    const char* s = ChannelStringForFormat(c.code);
    // The gray format is left out because strchr needs the letters R, G and B in the channel
    // string. For BGRX, pixel (7, 3) starts at 3 * 408 + 7 * 4 = 1252, so R is expected at byte
    // 1254.
    if (c.color_count == 3) {
      const uint8_t* px = host.data() + 3 * row_bytes + 7 * c.pixel;
      EXPECT_EQ(p.color->Address(7, 3, 0), px + (std::strchr(s, 'R') - s));
      EXPECT_EQ(p.color->Address(7, 3, 1), px + (std::strchr(s, 'G') - s));
      EXPECT_EQ(p.color->Address(7, 3, 2), px + (std::strchr(s, 'B') - s));
    }
    // The host pixels are not touched by construction.
    for (uint8_t b : host) ASSERT_EQ(b, 0xEE);
  }
}

TEST(RasterDestinationTest, NoAlphaOptionAndEmptyRegions) {
  ThreadLocalStoreScope scope;
  TransientHeapMark mark(CurrentTransientHeap());
  std::vector<uint8_t> host(400);
  // The last argument drops the alpha plane even though ARGB has an alpha byte in each pixel.
  RasterDestinationCPU argb(kPixelFormatARGB, host.data(), 40, Region(10, 10), true);
  EXPECT_EQ(argb.GetPlanes().alpha, nullptr);
  ASSERT_NE(argb.GetPlanes().color, nullptr);

  // Zero width allocates no alpha bytes, yet both plane descriptions must still exist.
  RasterDestinationCPU bgr(kPixelFormatBGR, host.data(), 0, Region(0, 10), false);
  EXPECT_EQ(bgr.separate_alpha(), nullptr);
  EXPECT_EQ(bgr.separate_alpha_size(), 0u);
  EXPECT_NE(bgr.GetPlanes().alpha, nullptr);
  EXPECT_NE(bgr.GetPlanes().color, nullptr);

  // The vertical edges run from 5 to 2; the size must come out as 0, not as a negative height
  // converted to a huge size_t.
  RasterDestinationCPU inverted(kPixelFormatRGB, host.data(), 0, DeviceRegion{{0, 5, 4, 2}, 4, 0}, false);
  EXPECT_EQ(inverted.separate_alpha_size(), 0u);

  RasterDestinationAccelerated gpu(kPixelFormatBGRA, nullptr, 0, Region(10, 10), false);
  EXPECT_TRUE(gpu.IsAccelerated());
  EXPECT_EQ(gpu.GetBaseAddress(), nullptr);
  EXPECT_EQ(gpu.GetRowBytes(), 0u);
  EXPECT_EQ(gpu.GetPixelLayout().kind, 0);
  ASSERT_NE(gpu.GetPlanes().alpha, nullptr);
  // Without host memory the alpha plane is still described, but flagged as having no storage.
  EXPECT_EQ(gpu.GetPlanes().alpha->no_storage, 1u);
  RasterDestinationAccelerated gpu_x(kPixelFormatBGRX, nullptr, 0, Region(10, 10), false);
  // The accelerated destination reports kind 1 for BGRX, where the CPU table expects 0 for the
  // same code.
  EXPECT_EQ(gpu_x.GetPixelLayout().kind, 1);
}

TEST(RasterDestinationTest, UnusableFormatsRaiseUnsupportedWithTheReason) {
  ThreadLocalStoreScope scope;
  const struct {
    uint32_t code;
    const char* message;
  } cases[] = {
      {kPixelFormatAL, "Unsupported monocrhome channel format."},
      {kPixelFormatLA, "Unsupported monocrhome channel format."},
      {3, "Unrecognized channel in channel format."},
      {512, "Unrecognized channel in channel format."},
      {0xFFFFFFFFu, "Unrecognized channel in channel format."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    TransientHeapMark mark(CurrentTransientHeap());
    uint8_t px[16] = {};
    try {
      RasterDestinationCPU d(c.code, px, 4, Region(1, 1), false);
      // Reached only when the constructor returns normally, so a format accepted by mistake fails
      // the test.
      ADD_FAILURE() << "accepted";
    } catch (const velloria::error& e) {
      EXPECT_TRUE(e.Is(velloria::kVellorRuntimeDomain, velloria::kVellorRuntimeUnsupportedErr));
      ASSERT_NE(e.message, nullptr);
      EXPECT_STREQ(e.message, c.message);
    }
  }
}

}  // namespace
}  // namespace velloria::pdf::render
