/*
 * Checks the painter that blends a source with a backdrop and writes the blended source colour,
 * with the source's alpha, to output planes. Two input painters offer sets of planes that may
 * change along x. MakeBlendPainter checks them and combines them, and each SetXImpl call then
 * blends one run and returns where it stopped, so a caller continues from there. Results are
 * compared with the blend functions pixel by pixel, or between two ways of supplying the same
 * colour. Rows own the bytes their walkers point to, so they must outlive the painters.
 */
#include "velloria/imaging_model/OperationRasterPainter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <vector>

#include "PaintHelpers.h"
#include "velloria/imaging_model/BlendOperations.h"
#include "velloria/runtime/Error.h"
#include "testkit/EngineError.h"

namespace velloria::imaging_model {
namespace {

// One row of interleaved pixels, `channels` colour bytes and one alpha byte each, as colour and
// alpha planes; `step` bytes from one pixel to the next (0: every pixel reads the first).
struct InterleavedRow {
  // The order of the members matters: the walkers are initialised from the address of the bytes,
  // the geometries and the origin, so all of those come first.
  std::vector<uint8_t> bytes;
  PlaneGeometry color_geo, alpha_geo;
  IntRect origin{0, 0, 64, 1};
  GenericRasterXWalker color, alpha;
  // The buffer has room for the full width even with a step of 0. Alpha is the byte after the
  // colour channels, reached by its own channel offset within the same pixel.
  InterleavedRow(int32_t channels, int32_t width, uint32_t step)
      : bytes(static_cast<size_t>((channels + 1) * width)),
        color_geo{channels, 0, 1, step, 0, 0},
        alpha_geo{-1, channels, 0, step, 0, 0},
        color{bytes.data(), &origin, &color_geo, bytes.data(), 0},
        alpha{bytes.data(), &origin, &alpha_geo, bytes.data(), 0} {}
  // There is no shape plane. The set points into this row, so it is valid only while the row stays
  // where it is.
  GraphicXWalker Set() { return GraphicXWalker{nullptr, &alpha, &color}; }
};

// A row of premultiplied pixels whose bytes follow from `seed`.
struct RowPlanes : InterleavedRow {
  RowPlanes(int32_t channels, int32_t width, uint8_t seed)
      : InterleavedRow(channels, width, static_cast<uint32_t>(channels + 1)) {
    const int32_t px = channels + 1;
    for (int32_t x = 0; x < width; ++x) {
      // The sum wraps at 256, which mixes low and high alphas along the row: seed 3 gives 39 at x
      // = 0 and 271 - 256 = 15 at x = 8.
      const uint8_t a = static_cast<uint8_t>(seed * 13 + x * 29);
      bytes[static_cast<size_t>(x * px + channels)] = a;
      for (int32_t c = 0; c < channels; ++c)  // premultiplied: colour <= alpha
        bytes[static_cast<size_t>(x * px + c)] = a ? static_cast<uint8_t>((seed + x * 7 + c * 31) % (a + 1)) : 0;
    }
  }
  // Finds the pixel from the channel count and not from the step, which is right here because
  // these rows are always packed.
  uint8_t C(int32_t x, int32_t c) const { return bytes[static_cast<size_t>(x * (color_geo.channel_count + 1) + c)]; }
  uint8_t A(int32_t x) const { return bytes[static_cast<size_t>(x * (color_geo.channel_count + 1) + color_geo.channel_count)]; }
};

// A painter whose plane set changes at given x positions (set i from boundaries[i-1]).
class SwitchingPainter final : public RasterPainter {
 public:
  SwitchingPainter(std::vector<GraphicXWalker> sets, std::vector<int32_t> boundaries)
      : sets_(std::move(sets)), boundaries_(std::move(boundaries)) {
    // The base class sees the sets through a pointer into the member vector. It has to be read
    // from `sets_`, since the parameter has already been moved from.
    plane_sets = sets_.data();
    plane_set_count = static_cast<int32_t>(sets_.size());
    // Announces that the set can never change along x, so a combining painter need not track this
    // input.
    flags = sets_.size() == 1 ? uint32_t{kPainterSingleSet} : 0u;
  }
  void SetYImpl(int32_t) override {}
  void IncrementYImpl() override {}
  int32_t SetXImpl(int32_t x0, int32_t x1) override {
    size_t i = 0;
    while (i < boundaries_.size() && x0 >= boundaries_[i]) ++i;
    // i is the number of boundaries at or before x0. With boundaries 10 and 25, x0 = 10 already
    // belongs to set 1 and the run may go on to 25. The modulo keeps the index valid if there are
    // more boundaries than sets.
    current_set = static_cast<int32_t>(i % sets_.size());
    return i < boundaries_.size() ? std::min(x1, boundaries_[i]) : x1;
  }

 private:
  std::vector<GraphicXWalker> sets_;
  std::vector<int32_t> boundaries_;
};

TEST(OperationRasterPainterTest, RunsStopWhereEitherInputChangesPlaneSet) {
  TestHeap heap;
  RowPlanes b(3, 32, 1), s(3, 32, 2), out(3, 32, 0);
  SwitchingPainter backdrop({b.Set(), b.Set(), b.Set()}, {10, 25});
  SwitchingPainter source({s.Set(), s.Set()}, {7});
  RasterPainter* p = MakeBlendPainter(heap, kBlendMultiply, false, 3, DeviceRegion{}, out.Set(), &backdrop, &source);
  // One combined set for each pair, 3 backdrop sets times 2 source sets.
  EXPECT_EQ(p->plane_set_count, 6);
  // The nearest change wins. From 0 the source changes at 7, from 7 the backdrop changes at 10,
  // and from 10 the next change is at 25, so the requested end of 20 is reached.
  EXPECT_EQ(p->SetXImpl(0, 20), 7);
  EXPECT_EQ(p->SetXImpl(7, 20), 10);
  EXPECT_EQ(p->SetXImpl(10, 20), 20);
  // An empty run returns its own start.
  EXPECT_EQ(p->SetXImpl(5, 5), 5);
  EXPECT_GE(p->current_set, 0);
  EXPECT_LT(p->current_set, 6);
}

TEST(OperationRasterPainterTest, SingleSetSourceNeedsNoMultiplexing) {
  TestHeap heap;
  RowPlanes b(3, 32, 1), s(3, 32, 2), out(3, 32, 0);
  SwitchingPainter backdrop({b.Set(), b.Set(), b.Set()}, {10, 25});
  SwitchingPainter source({s.Set()}, {});
  RasterPainter* p = MakeBlendPainter(heap, kBlendScreen, false, 3, DeviceRegion{}, out.Set(), &backdrop, &source);
  // The source has one set and says so through its flag, so the backdrop's three sets are enough
  // to number the combinations.
  EXPECT_EQ(p->plane_set_count, 3);
}

TEST(OperationRasterPainterTest, EveryModeWritesTheBlendedSourcePerPixel) {
  // The loop counts through the mode constants, and the branches below rely on their order: the
  // separable modes up to exclusion, then those that need the whole colour, ending with
  // luminosity.
  for (int32_t mode = kBlendMultiply; mode <= kBlendLuminosity; ++mode)
    for (bool sub : {false, true}) {
      const int32_t n = sub ? 4 : 3;
      TestHeap heap;
      RowPlanes b(n, 40, 3), s(n, 40, 5), out(n, 40, 0);
      SwitchingPainter backdrop({b.Set()}, {});
      SwitchingPainter source({s.Set()}, {});
      RasterPainter* p = MakeBlendPainter(heap, mode, sub, n, DeviceRegion{}, out.Set(), &backdrop, &source);
      ASSERT_EQ(p->SetXImpl(0, 40), 40);
      for (int32_t x = 0; x < 40; ++x) {
        // The output alpha is the source's alone. The backdrop's alpha only influences the colour.
        EXPECT_EQ(out.A(x), s.A(x)) << mode;
        uint8_t as[4], ab[4], cs[4], cb[4], expected[4] = {};
        // The pixel functions take one alpha per channel, so the pixel's single alpha is repeated
        // across them.
        for (int c = 0; c < n; ++c) as[c] = s.A(x), ab[c] = b.A(x), cs[c] = s.C(x, c), cb[c] = b.C(x, c);
        if (mode <= kBlendExclusion) {
          // The function is chosen by mode and by additive or subtractive colour, then applied to
          // each channel on its own.
          for (int c = 0; c < n; ++c) expected[c] = SeparableBlendChannel(mode, sub)(as[c], ab[c], cs[c], cb[c]);
        } else if (mode == kBlendLuminosity) {
          if (sub) NonSeparableBlendCMYKOperation<LuminosityBlendMode>::Pixel(as, ab, cs, cb, expected);
          else NonSeparableBlendRGBOperation<LuminosityBlendMode>::Pixel(as, ab, cs, cb, expected);
        } else {
          continue;  // Hue, Saturation, Color: covered by the operation tables
        }
        for (int c = 0; c < n; ++c) ASSERT_EQ(out.C(x, c), expected[c]) << "mode " << mode << " x " << x << " c " << c;
      }
    }
}

TEST(OperationRasterPainterTest, NonSeparableModesPassWiderChannelsThroughFromTheSource) {
  // RGB plus two spot colorants (additive), CMYK plus one (subtractive): the channels beyond the
  // blended ones must carry the source colour, not the scratch bytes of the output raster.
  for (int32_t mode = kBlendHue; mode <= kBlendLuminosity; ++mode)
    for (bool sub : {false, true}) {
      // Five channels either way: three blended and two extra for additive colour, four blended
      // and one extra for subtractive.
      const int32_t n = sub ? 5 : 5, blended = sub ? 4 : 3;
      TestHeap heap;
      RowPlanes b(n, 16, 3), s(n, 16, 5), out(n, 16, 0);
      // The marker stands in for leftover bytes, so a channel that the blend skipped would still
      // show it.
      std::fill(out.bytes.begin(), out.bytes.end(), uint8_t{0xEE});
      SwitchingPainter backdrop({b.Set()}, {});
      SwitchingPainter source({s.Set()}, {});
      RasterPainter* p = MakeBlendPainter(heap, mode, sub, n, DeviceRegion{}, out.Set(), &backdrop, &source);
      ASSERT_EQ(p->SetXImpl(0, 16), 16);
      for (int32_t x = 0; x < 16; ++x)
        for (int32_t c = blended; c < n; ++c) ASSERT_EQ(out.C(x, c), s.C(x, c)) << mode << " " << sub << " " << x;
    }
}

// Interleaved colour and alpha bytes whose pixels may all be one (x step 0): the planes a
// constant colour painter offers.
struct Pixels : InterleavedRow {
  // With a step of 0 the walkers read the first pixel at every x, so a constant row needs a width
  // of only 1.
  Pixels(int32_t channels, int32_t width, bool constant)
      : InterleavedRow(channels, width, constant ? 0u : static_cast<uint32_t>(channels + 1)) {}
  int32_t Px() const { return color_geo.channel_count + 1; }
  // Places pixels by their packed size, whatever the walkers' step is. For a constant row only x =
  // 0 can be read back.
  void Put(int32_t x, const std::vector<uint8_t>& colour, uint8_t a) {
    for (size_t c = 0; c < colour.size(); ++c) bytes[static_cast<size_t>(x * Px()) + c] = colour[c];
    bytes[static_cast<size_t>(x * Px() + color_geo.channel_count)] = a;
  }
};

TEST(OperationRasterPainterTest, OneSourceColourBlendsToTheBytesOfTheSameColourPixelByPixel) {
  // A source of one colour (a constant colour painter's planes) against the same colour repeated
  // in every pixel, which blends pixel by pixel through the mode's function: every separable mode,
  // white, black and a mixed colour at source alpha 0, partial and full, over an opaque backdrop, one
  // whose alpha now and then differs and one of varying alpha, runs shorter and longer than the
  // table pays for at odd starts, and written into the backdrop itself or beside it.
  enum Backdrop { kOpaque, kMostlyOpaque, kVarying };
  // Each colour has four channels; additive cases use only the first three.
  const std::vector<std::vector<uint8_t>> colours = {{255, 255, 255, 255}, {0, 0, 0, 0}, {200, 121, 33, 77}};
  const struct Run {
    // The runs are 15, 16 and 63 pixels long, and two of them start away from 0.
    int32_t x0, x1;
  } runs[] = {{0, 15}, {3, 19}, {1, 64}};
  const int32_t kWidth = 64;
  for (int32_t mode = kBlendMultiply; mode <= kBlendExclusion; ++mode)
    for (bool sub : {false, true})
      for (const auto& colour : colours)
        for (int alpha : {0, 128, 255})
          for (Backdrop kind : {kOpaque, kMostlyOpaque, kVarying})
            for (const Run& run : runs)
              for (bool inPlace : {false, true}) {
                const int32_t n = sub ? 4 : 3;
                std::vector<uint8_t> premultiplied(static_cast<size_t>(n));
                // Premultiplies with rounding to nearest: 200 at alpha 128 gives (25600 + 127) /
                // 255 = 100.
                for (int32_t c = 0; c < n; ++c)
                  premultiplied[static_cast<size_t>(c)] = static_cast<uint8_t>((colour[static_cast<size_t>(c)] * alpha + 127) / 255);
                // The same colour twice: one stored pixel read again and again, and a full row of
                // copies. They differ only in the step, which is what leads the painter to
                // different code.
                Pixels one(n, 1, true), every(n, kWidth, false);
                one.Put(0, premultiplied, static_cast<uint8_t>(alpha));
                for (int32_t x = 0; x < kWidth; ++x) every.Put(x, premultiplied, static_cast<uint8_t>(alpha));
                // Each of the two blends gets its own backdrop and output. In-place blending
                // changes the backdrop, so a shared one would hand the second blend altered input.
                Pixels backdrops[2] = {Pixels(n, kWidth, false), Pixels(n, kWidth, false)};
                Pixels outs[2] = {Pixels(n, kWidth, false), Pixels(n, kWidth, false)};
                for (Pixels& b : backdrops)
                  for (int32_t x = 0; x < kWidth; ++x) {
                    uint8_t a = 255;
                    // Breaks the opaque stretch at x = 3, 10, 17 and so on, with alphas 9, 30, 51
                    // and upwards.
                    if (kind == kMostlyOpaque && x % 7 == 3) a = static_cast<uint8_t>(x * 3);
                    if (kind == kVarying) a = static_cast<uint8_t>(x * 37 + 11);
                    std::vector<uint8_t> cb(static_cast<size_t>(n));
                    // The remainder by a + 1 lies between 0 and a, so the colour never exceeds its
                    // alpha, as premultiplied pixels require.
                    for (int32_t c = 0; c < n; ++c) cb[static_cast<size_t>(c)] = static_cast<uint8_t>((x * 53 + c * 90) % (a + 1));
                    b.Put(x, cb, a);
                  }
                for (Pixels& o : outs) std::fill(o.bytes.begin(), o.bytes.end(), uint8_t{0xEE});
                for (int k = 0; k < 2; ++k) {
                  TestHeap heap;
                  SwitchingPainter backdrop({backdrops[k].Set()}, {});
                  // Round 0 blends the constant source and round 1 the repeated one; everything
                  // else is alike.
                  SwitchingPainter source({k == 0 ? one.Set() : every.Set()}, {});
                  const GraphicXWalker out = inPlace ? backdrops[k].Set() : outs[k].Set();
                  RasterPainter* p = MakeBlendPainter(heap, mode, sub, n, DeviceRegion{}, out, &backdrop, &source);
                  ASSERT_EQ(p->SetXImpl(run.x0, run.x1), run.x1);
                }
                // In place, these bytes are the result. Otherwise they show that both blends
                // treated the backdrop alike. Pixels outside the run are compared as well.
                ASSERT_EQ(backdrops[0].bytes, backdrops[1].bytes)
                    << "mode " << mode << " sub " << sub << " alpha " << alpha << " backdrop " << kind << " run "
                    << run.x0 << "-" << run.x1 << " in place " << inPlace;
                // When blending in place neither output is handed to a painter, so both still hold
                // the marker bytes.
                ASSERT_EQ(outs[0].bytes, outs[1].bytes)
                    << "mode " << mode << " sub " << sub << " alpha " << alpha << " backdrop " << kind << " run "
                    << run.x0 << "-" << run.x1;
              }
}

using mira::testkit::ErrorCode;

TEST(OperationRasterPainterTest, UnreadablePlanesAndColourSpacesAreRejectedAtConstruction) {
  // Every attempt below can share these rows and painters, since they stop at construction and no
  // run is ever blended.
  TestHeap heap;
  RowPlanes b(3, 8, 1), s(3, 8, 2), out(3, 8, 0);
  SwitchingPainter backdrop({b.Set()}, {});
  // This source has colour but neither shape nor alpha; a blend cannot do without the alpha.
  SwitchingPainter no_alpha({GraphicXWalker{nullptr, nullptr, &s.color}}, {});
  SwitchingPainter source({s.Set()}, {});
  EXPECT_EQ(ErrorCode([&] { MakeBlendPainter(heap, kBlendMultiply, false, 3, {}, out.Set(), &backdrop, &no_alpha); }),
            kVellorRuntimeCorruptDataErr);
  // One colour channel where the blend is asked for three.
  RowPlanes narrow(1, 8, 2);
  SwitchingPainter narrow_source({narrow.Set()}, {});
  EXPECT_EQ(ErrorCode([&] { MakeBlendPainter(heap, kBlendOverlay, false, 3, {}, out.Set(), &backdrop, &narrow_source); }),
            kVellorRuntimeCorruptDataErr);
  // Luminosity mixes the channels with each other, so additive colour needs at least three of
  // them. Hue on subtractive colour needs four, which is why three are refused next.
  EXPECT_EQ(ErrorCode([&] { MakeBlendPainter(heap, kBlendLuminosity, false, 2, {}, out.Set(), &backdrop, &source); }),
            kVellorRuntimeCorruptDataErr);
  EXPECT_EQ(ErrorCode([&] { MakeBlendPainter(heap, kBlendHue, true, 3, {}, out.Set(), &backdrop, &source); }),
            kVellorRuntimeCorruptDataErr);
  // A separable mode treats each channel alone, so two channels are accepted even though the
  // planes hold three; -1 means that no error was raised.
  EXPECT_EQ(ErrorCode([&] { MakeBlendPainter(heap, kBlendMultiply, false, 2, {}, out.Set(), &backdrop, &source); }), -1);
}

}  // namespace
}  // namespace velloria::imaging_model
