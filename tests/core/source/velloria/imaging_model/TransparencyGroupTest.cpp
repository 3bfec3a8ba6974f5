#include "velloria/imaging_model/TransparencyGroup.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "velloria/color/UnmanagedColorSpace.h"
#include "velloria/imaging_model/BlendOperations.h"
#include "velloria/imaging_model/Blitter.h"
#include "velloria/imaging_model/ClipRegion.h"
#include "velloria/imaging_model/FastPixelBufferRasterPainter.h"
#include "velloria/runtime/Error.h"
#include "velloria/runtime/ThreadLocalStore.h"

namespace velloria::imaging_model {
namespace {

using color::ColorSpaceRef;

struct Spaces {
  color::DeviceColorSpaceCache cache;
  ColorSpaceRef gray = color::GetUnmanagedColorSpace(cache, color::kFamilyGray);
  ColorSpaceRef rgb = color::GetUnmanagedColorSpace(cache, color::kFamilyRGB);
  ColorSpaceRef cmyk = color::GetUnmanagedColorSpace(cache, color::kFamilyCMYK);
};

// A test scene on the thread's heap: group rasters, constant colours, coverage painters.
class Scene {
 public:
  Scene() : heap(CurrentTransientHeap()), mark(heap) {}

  Raster* GroupRaster(const IntRect& r, int32_t colours, int32_t shape_kind = 0, int32_t alpha_kind = 3) {
    return Raster::CreateCleared(heap, heap, r, MakeGroupLayout(colours, shape_kind, alpha_kind), true);
  }
  // An opaque constant colour (channels in space order).
  RasterPainter* Colour(std::vector<uint8_t> c) {
    auto* bytes = static_cast<uint8_t*>(heap.Allocate(c.size() + 1, 32));
    const int32_t n = static_cast<int32_t>(c.size());
    for (int32_t i = 0; i < n; ++i) bytes[i] = c[i];
    auto* geo = NewRecord<PlaneGeometry>(heap, PlaneGeometry{n, 0, 1, 0, 0, 1});
    auto* ref = NewRecord<PlaneRef>(heap, PlaneRef{&UnboundedOrigin(), geo, bytes, 0});
    return heap.New<FastPixelBufferRasterPainter>(&ConstantOnePlane(), &ConstantOnePlane(), ref, heap);
  }
  // Coverage `value` over `inside`, 0 elsewhere, within `extent`.
  RasterPainter* Coverage(const IntRect& extent, const IntRect& inside, uint8_t value = 255) {
    const PixelLayout l{.color_count = 1, .pixel_size = 1, .shape_kind = 2};
    Raster* r = Raster::CreateCleared(heap, heap, extent, l, true);
    for (int32_t y = inside.y0; y < inside.y1; ++y)
      for (int32_t x = inside.x0; x < inside.x1; ++x) *r->shape_ref.Address(x, y) = value;
    return heap.New<FastPixelBufferRasterPainter>(r->stored.shape, nullptr, nullptr, heap);
  }
  RasterPainter* Opacity(float a) { return FastPixelBufferRasterPainter::CreateConstantOpacity({}, a, heap); }
  // An opaque backdrop raster of one colour.
  Raster* Opaque(const IntRect& r, std::vector<uint8_t> c) {
    Raster* raster = GroupRaster(r, static_cast<int32_t>(c.size()));
    for (int32_t y = r.y0; y < r.y1; ++y)
      for (int32_t x = r.x0; x < r.x1; ++x) {
        *raster->alpha_ref.Address(x, y) = 255;
        for (size_t k = 0; k < c.size(); ++k) *raster->color_ref.Address(x, y, static_cast<int32_t>(k)) = c[k];
      }
    return raster;
  }

  TransientHeap& heap;
  TransientHeapMark mark;
};

// Alpha then colour channels of a group pixel.
std::vector<int> Pixel(const Raster* r, int32_t x, int32_t y) {
  std::vector<int> v;
  v.push_back(r->stored.alpha ? *r->stored.alpha->Address(x, y) : -1);
  const int32_t n = r->stored.color ? std::max(1, r->stored.color->geometry->channel_count) : 0;
  for (int32_t k = 0; k < n; ++k) v.push_back(*r->stored.color->Address(x, y, k));
  return v;
}

// What a painter shows over `rect`, blitted into a fresh raster with `layout`.
Raster* Show(Scene& s, RasterPainter* p, const IntRect& rect, int32_t colours) {
  Raster* out = s.GroupRaster(rect, colours);
  BlitPainter(DeviceRegion::FromRect(rect), out->stored, nullptr, *p, s.heap);
  return out;
}

// A page group over `b` in `cs`, not knockout, above an opaque backdrop of colour `paper` (channels
// in space order): the raster the group writes, and the group.
struct PageOverPaper {
  PageOverPaper(Scene& s, const ColorSpaceRef& cs, const IntRect& b, const std::vector<uint8_t>& paper, bool isolated)
      : colours(static_cast<int32_t>(paper.size())),
        below(cs, s.Opaque(b, paper)->stored),
        raster(s.GroupRaster(b, colours)),
        group(cs, DeviceRegion::FromRect(b), raster->stored, MakeGroupLayout(colours, 0, 3), &below, isolated, false) {}
  int32_t colours;
  RasterSourceBackdrop below;
  Raster* raster;
  SimpleTransparencyGroup group;
};

class TransparencyGroupTest : public ::testing::Test {
 protected:
  ThreadLocalStoreScope scope_;
  Spaces cs_;
};

// Opaque elements only take the clip step: the element's colour inside its shape, interpolated by
// coverage on partial pixels; translucent ones composite over what the group holds.
TEST_F(TransparencyGroupTest, CompositeElementsIntoAnIsolatedGroup) {
  Scene s;
  const IntRect b{0, 0, 8, 4};
  Raster* raster = s.GroupRaster(b, 3);
  auto* iso = MakeIsolatedBackdrop(s.heap, cs_.rgb);
  SimpleTransparencyGroup g(cs_.rgb, DeviceRegion::FromRect(b), raster->stored, MakeGroupLayout(3, 0, 3), iso, true,
                            false);
  const DeviceRegion all = DeviceRegion::FromRect(b);
  g.Composite(all, nullptr, s.Coverage(b, {0, 0, 4, 4}), nullptr, s.Colour({200, 100, 50}), nullptr);
  g.Composite(all, nullptr, s.Coverage(b, {4, 0, 5, 4}, 102), nullptr, s.Colour({200, 100, 50}), nullptr);
  // Half-opaque blue over the red on column 1, and over nothing on column 6.
  g.Composite(all, nullptr, s.Coverage(b, {1, 0, 2, 4}), s.Opacity(0.5f), s.Colour({0, 0, 255}), nullptr);
  g.Composite(all, nullptr, s.Coverage(b, {6, 0, 7, 4}), s.Opacity(0.5f), s.Colour({0, 0, 255}), nullptr);
  const struct {
    int32_t x;
    std::vector<int> px;
  } want[] = {
      {0, {255, 200, 100, 50}},
      {1, {255, 100, 50, 152}},  // mask 127: lerp(red, blue, 127)
      {4, {102, 80, 40, 20}},     // coverage 102 over transparent black
      {5, {0, 0, 0, 0}},
      {6, {127, 0, 0, 127}},
      {7, {0, 0, 0, 0}},
  };
  for (const auto& w : want)
    for (int32_t y : {0, 3}) EXPECT_EQ(Pixel(raster, w.x, y), w.px) << "x " << w.x << " y " << y;
}

// The clip region bounds what is written; a region beyond the group's bounds is cut to them.
TEST_F(TransparencyGroupTest, ClipRegionAndBoundsLimitTheWrite) {
  Scene s;
  const IntRect b{2, 2, 10, 6};
  // The raster is larger than the group: bytes outside the bounds must stay untouched.
  const IntRect outer{0, 0, 12, 8};
  Raster* raster = s.GroupRaster(outer, 3);
  auto* iso = MakeIsolatedBackdrop(s.heap, cs_.rgb);
  SimpleTransparencyGroup g(cs_.rgb, DeviceRegion::FromRect(b), raster->stored, MakeGroupLayout(3, 0, 3), iso, true,
                            false);
  ClipRegion clip(s.heap, IntRect{4, 3, 7, 5});
  g.Composite(DeviceRegion::FromRect({-100, -100, 100, 100}), &clip, nullptr, nullptr, s.Colour({9, 9, 9}), nullptr);
  for (int32_t y = outer.y0; y < outer.y1; ++y)
    for (int32_t x = outer.x0; x < outer.x1; ++x) {
      const bool in = x >= 4 && x < 7 && y >= 3 && y < 5;
      EXPECT_EQ(Pixel(raster, x, y)[0], in ? 255 : 0) << x << "," << y;
    }
}

// Knockout: a later element replaces the earlier one where it has full shape instead of
// compositing over it.
TEST_F(TransparencyGroupTest, KnockoutElementsDoNotCompositeWithEachOther) {
  for (const bool knockout : {false, true}) {
    SCOPED_TRACE(knockout);
    Scene s;
    const IntRect b{0, 0, 6, 2};
    Raster* raster = s.GroupRaster(b, 3, knockout ? 2 : 0);
    auto* iso = MakeIsolatedBackdrop(s.heap, cs_.rgb);
    SimpleTransparencyGroup g(cs_.rgb, DeviceRegion::FromRect(b), raster->stored, MakeGroupLayout(3, knockout ? 2 : 0, 3),
                              iso, true, knockout);
    const DeviceRegion all = DeviceRegion::FromRect(b);
    g.Composite(all, nullptr, s.Coverage(b, {0, 0, 4, 2}), s.Opacity(0.5f), s.Colour({255, 0, 0}), nullptr);
    g.Composite(all, nullptr, s.Coverage(b, {2, 0, 6, 2}), s.Opacity(0.5f), s.Colour({0, 255, 0}), nullptr);
    EXPECT_EQ(Pixel(raster, 0, 0), (std::vector<int>{127, 127, 0, 0}));
    EXPECT_EQ(Pixel(raster, 5, 1), (std::vector<int>{127, 0, 127, 0}));
    // Overlap: knockout keeps the second element alone; otherwise green over red.
    EXPECT_EQ(Pixel(raster, 3, 0), knockout ? (std::vector<int>{127, 0, 127, 0}) : (std::vector<int>{191, 64, 127, 0}));
    if (knockout) {
      EXPECT_EQ(*raster->stored.shape->Address(3, 0), 255);
    }
  }
}

// The bytes an element of one colour leaves in a group whose pixels already hold a page, as the
// overlays of a page tile are drawn: blended (a form field's tint multiplies the page), through
// coverage with partial edges at odd pixels, clipped or not, at full, partial and no opacity. The
// colour given as a constant (whose blend and composite take their short ways) and the same colour
// stored in every pixel (which takes the general ones) must leave the same bytes.
TEST_F(TransparencyGroupTest, AConstantColourBlendsAsTheSameColourInEveryPixel) {
  const IntRect b{0, 0, 32, 9};
  const IntRect covered{3, 1, 27, 8};
  const std::vector<std::vector<uint8_t>> colours = {{255, 255, 255}, {0, 0, 0}, {200, 121, 33}};
  const int32_t modes[] = {kBlendMultiply, kBlendScreen, kBlendOverlay, kBlendDifference, kBlendHue};
  // A knockout group keeps a shape plane.
  const struct {
    int32_t shape_kind;
    bool knockout;
  } groups[] = {{0, false}, {2, false}, {2, true}};
  for (const auto& [shape_kind, knockout] : groups)
      for (const int32_t mode : modes)
        for (const auto& colour : colours)
          for (const float opacity : {1.0f, 0.5f, 0.0f})
            for (const bool clipped : {false, true}) {
              std::vector<int> shown[2];
              for (int k = 0; k < 2; ++k) {
                Scene s;
                Raster* raster = s.GroupRaster(b, 3, shape_kind);
                // The page: opaque but for a translucent stretch, every pixel another colour.
                for (int32_t y = b.y0; y < b.y1; ++y)
                  for (int32_t x = b.x0; x < b.x1; ++x) {
                    const uint8_t a = (y == 4 && x > 10 && x < 20) ? static_cast<uint8_t>(40 + 9 * x) : 255;
                    *raster->alpha_ref.Address(x, y) = a;
                    for (int32_t c = 0; c < 3; ++c)
                      *raster->color_ref.Address(x, y, c) = static_cast<uint8_t>((x * 37 + y * 11 + c * 71) % (a + 1));
                    if (shape_kind) *raster->stored.shape->Address(x, y) = 255;
                  }
                RasterSourceBackdrop page(cs_.rgb, raster->stored);
                SimpleTransparencyGroup group(cs_.rgb, DeviceRegion::FromRect(b), raster->stored,
                                              MakeGroupLayout(3, shape_kind, 3), &page, true, knockout);
                // Coverage with partial columns and rows at its edges.
                const PixelLayout l{.color_count = 1, .pixel_size = 1, .shape_kind = 2};
                Raster* cover = Raster::CreateCleared(s.heap, s.heap, b, l, true);
                for (int32_t y = covered.y0; y < covered.y1; ++y)
                  for (int32_t x = covered.x0; x < covered.x1; ++x) {
                    const bool left = x == covered.x0, right = x == covered.x1 - 1;
                    const bool top = y == covered.y0, bottom = y == covered.y1 - 1;
                    uint8_t v = 255;
                    if (left || right) v = left ? 77 : 200;
                    if (top || bottom) v = static_cast<uint8_t>(v == 255 ? 130 : 40);
                    *cover->shape_ref.Address(x, y) = v;
                  }
                RasterPainter* coverage = s.heap.New<FastPixelBufferRasterPainter>(cover->stored.shape, nullptr, nullptr, s.heap);
                RasterPainter* colourPainter = nullptr;
                if (k == 0) {
                  colourPainter = s.Colour(colour);
                } else {
                  Raster* every = s.GroupRaster(b, 3);
                  for (int32_t y = b.y0; y < b.y1; ++y)
                    for (int32_t x = b.x0; x < b.x1; ++x) {
                      *every->alpha_ref.Address(x, y) = 255;
                      for (int32_t c = 0; c < 3; ++c) *every->color_ref.Address(x, y, c) = colour[static_cast<size_t>(c)];
                    }
                  colourPainter =
                      s.heap.New<FastPixelBufferRasterPainter>(&ConstantOnePlane(), every->stored.alpha, every->stored.color, s.heap);
                }
                auto* clip = clipped ? s.heap.New<ClipRegion>(s.heap, IntRect{5, 2, 30, 6}) : nullptr;
                RasterPainter* mask = opacity < 1.0f ? s.Opacity(opacity) : nullptr;
                group.Composite(DeviceRegion::FromRect(covered), clip, coverage, mask, colourPainter, MakeBlender(mode));
                for (int32_t y = b.y0; y < b.y1; ++y)
                  for (int32_t x = b.x0; x < b.x1; ++x) {
                    for (int v : Pixel(raster, x, y)) shown[k].push_back(v);
                    if (shape_kind) shown[k].push_back(*raster->stored.shape->Address(x, y));
                  }
              }
              ASSERT_EQ(shown[0], shown[1]) << "shape " << shape_kind << " knockout " << knockout << " mode " << mode
                                            << " colour " << int(colour[0]) << " opacity " << opacity << " clipped "
                                            << clipped;
            }
}

// A blend mode blends with the group's own contribution in an isolated child and with everything
// beneath in a non-isolated one (Multiply of 200 over 64 gives 50; over nothing the source stays).
TEST_F(TransparencyGroupTest, BlendingSeesOnlyTheIsolatedGroupsContribution) {
  for (const bool isolated : {false, true}) {
    SCOPED_TRACE(isolated);
    Scene s;
    const IntRect b{0, 0, 4, 2};
    PageOverPaper page(s, cs_.rgb, b, {64, 64, 64}, true);
    EXPECT_EQ(Pixel(page.raster, 1, 1), (std::vector<int>{255, 64, 64, 64}));
    const DeviceRegion all = DeviceRegion::FromRect(b);
    TransparencyGroup* child = MakeChildGroup(s.heap, page.group, all, nullptr, isolated, false, kBlendMultiply, cs_.rgb);
    child->Composite(all, nullptr, nullptr, nullptr, s.Colour({200, 200, 200}), MakeBlender(kBlendMultiply));
    page.group.CompositeGroup(all, nullptr, nullptr, nullptr, child, nullptr);
    const int want = isolated ? 200 : 50;
    EXPECT_EQ(Pixel(page.raster, 2, 1), (std::vector<int>{255, want, want, want}));
  }
}

// A child group drawn with opacity gives what the element drawn with that opacity gives; a child
// in another colour space is converted when composited back.
TEST_F(TransparencyGroupTest, ChildGroupsCompositeBackLikeTheirElements) {
  Scene s;
  const IntRect b{0, 0, 6, 3};
  Raster* white = s.Opaque(b, {255, 255, 255});
  RasterSourceBackdrop paper(cs_.rgb, white->stored);
  Raster* direct_raster = s.GroupRaster(b, 3);
  SimpleTransparencyGroup direct(cs_.rgb, DeviceRegion::FromRect(b), direct_raster->stored, MakeGroupLayout(3, 0, 3),
                                 &paper, true, false);
  Raster* via_raster = s.GroupRaster(b, 3);
  SimpleTransparencyGroup via(cs_.rgb, DeviceRegion::FromRect(b), via_raster->stored, MakeGroupLayout(3, 0, 3),
                              &paper, true, false);
  const IntRect square{1, 1, 4, 3};
  const DeviceRegion all = DeviceRegion::FromRect(b);
  direct.Composite(all, nullptr, s.Coverage(b, square), s.Opacity(0.5f), s.Colour({255, 0, 0}), nullptr);
  TransparencyGroup* child = MakeChildGroup(s.heap, via, all, nullptr, false, false, 0, cs_.rgb);
  child->Composite(all, nullptr, s.Coverage(b, square), nullptr, s.Colour({255, 0, 0}), nullptr);
  via.CompositeGroup(all, nullptr, nullptr, s.Opacity(0.5f), child, nullptr);
  for (int32_t y = b.y0; y < b.y1; ++y)
    for (int32_t x = b.x0; x < b.x1; ++x) EXPECT_EQ(Pixel(via_raster, x, y), Pixel(direct_raster, x, y)) << x << "," << y;
  EXPECT_EQ(Pixel(via_raster, 2, 2), (std::vector<int>{255, 255, 128, 128}));

  // A gray isolated child: gray 100 lands as (100, 100, 100); the rest stays as it was.
  Raster* gray_raster = s.GroupRaster(b, 1);
  auto* iso = MakeIsolatedBackdrop(s.heap, cs_.gray);
  TransparencyGroup* gray = via.CreateChildGroup(s.heap, all, gray_raster->stored, cs_.gray, MakeGroupLayout(1, 0, 3),
                                                 iso, true, false);
  gray->Composite(all, nullptr, s.Coverage(b, {0, 0, 1, 3}), nullptr, s.Colour({100}), nullptr);
  via.CompositeGroup(all, nullptr, nullptr, nullptr, gray, nullptr);
  EXPECT_EQ(Pixel(via_raster, 0, 1), (std::vector<int>{255, 100, 100, 100}));
  EXPECT_EQ(Pixel(via_raster, 2, 2), (std::vector<int>{255, 255, 128, 128}));
}

// A child's raster never exceeds its parent's bounds and the clip, whatever box the file gives;
// its result painter shows the parent's backdrop outside its own bounds.
TEST_F(TransparencyGroupTest, ChildGroupIsBoundedByParentAndClip) {
  Scene s;
  const IntRect b{0, 0, 10, 10};
  PageOverPaper page(s, cs_.rgb, b, {255, 255, 255}, true);
  ClipRegion clip(s.heap, IntRect{2, 3, 6, 7});
  const DeviceRegion huge = DeviceRegion::FromRect({-2000000000, -2000000000, 2000000000, 2000000000});
  TransparencyGroup* child = MakeChildGroup(s.heap, page.group, huge, &clip, true, false, 0, cs_.rgb);
  EXPECT_EQ(child->bounds().rect.x0, 2);
  EXPECT_EQ(child->bounds().rect.y0, 3);
  EXPECT_EQ(child->bounds().rect.x1, 6);
  EXPECT_EQ(child->bounds().rect.y1, 7);
  child->Composite(huge, nullptr, nullptr, nullptr, s.Colour({0, 0, 0}), nullptr);
  Raster* shown = Show(s, child->MakeResultPainter(DeviceRegion::FromRect(b), cs_.rgb.get()), b, 3);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      const bool in = x >= 2 && x < 6 && y >= 3 && y < 7;
      // Inside: the child's black; outside: the page's white (its contents, the child's backdrop).
      EXPECT_EQ(Pixel(shown, x, y), in ? (std::vector<int>{255, 0, 0, 0}) : (std::vector<int>{255, 255, 255, 255}))
          << x << "," << y;
    }
  // A child outside the clip is empty and composites nothing.
  ClipRegion far(s.heap, IntRect{20, 20, 30, 30});
  TransparencyGroup* empty = MakeChildGroup(s.heap, page.group, huge, &far, true, false, 0, cs_.rgb);
  EXPECT_TRUE(empty->bounds().rect.Empty());
  empty->Composite(huge, nullptr, nullptr, nullptr, s.Colour({0, 0, 0}), nullptr);
  page.group.CompositeGroup(huge, nullptr, nullptr, nullptr, empty, nullptr);
  EXPECT_EQ(Pixel(page.raster, 0, 0), (std::vector<int>{255, 255, 255, 255}));
}

// Groups start from their backdrop's view: transparent for an isolated backdrop, opaque in the
// colour of a constant backdrop (stored as floor(v x 255)), the raster's pixels for a raster source.
TEST_F(TransparencyGroupTest, GroupsStartFromTheirBackdrop) {
  Scene s;
  const IntRect b{0, 0, 3, 2};
  const float rgb[] = {1.0f, 0.5f, 0.2f};
  ConstantOpaqueBackdrop opaque(cs_.rgb, rgb);
  Raster* r1 = s.GroupRaster(b, 3, 2);
  SimpleTransparencyGroup g1(cs_.rgb, DeviceRegion::FromRect(b), r1->stored, MakeGroupLayout(3, 2, 3), &opaque, true,
                             false);
  EXPECT_EQ(Pixel(r1, 2, 1), (std::vector<int>{255, 255, 127, 51}));
  EXPECT_EQ(*r1->stored.shape->Address(2, 1), 0);
  // Asked for gray, the constant backdrop converts its colour.
  Raster* shown = Show(s, opaque.MakeResultPainter(DeviceRegion::FromRect(b), cs_.gray.get()), b, 1);
  EXPECT_EQ(Pixel(shown, 0, 0).size(), 2u);
  EXPECT_EQ(Pixel(shown, 0, 0)[0], 255);

  const float too_many[] = {0.f, 0.f, 0.f, 0.f};
  try {
    ConstantOpaqueBackdrop bad(cs_.rgb, too_many);
    FAIL() << "more values than components accepted";
  } catch (const velloria::error& e) {
    EXPECT_EQ(e.code, kVellorRuntimeCorruptDataErr);
  }
  const float cmyk[] = {0.f, 0.f, 0.f, 1.0f};
  ConstantOpaqueBackdrop four(cs_.cmyk, cmyk);
  EXPECT_EQ(four.colour_plane().geometry->channel_count, 4);
  EXPECT_EQ(*four.colour_plane().Address(0, 0, 3), 255);
}

TEST(BlenderTest, MakeBlenderCoversCodesOneToFifteen) {
  ThreadLocalStoreScope scope;
  TransientHeapMark mark(CurrentTransientHeap());
  EXPECT_EQ(MakeBlender(0), nullptr);
  EXPECT_EQ(MakeBlender(16), nullptr);
  EXPECT_EQ(MakeBlender(-1), nullptr);
  for (int32_t code = 1; code <= 15; ++code) {
    const Blender* b = MakeBlender(code);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetBlendMode(), code);
  }
}

}  // namespace
}  // namespace velloria::imaging_model

namespace velloria::imaging_model {
namespace {

// Every blend mode through a group: an opaque source over an opaque backdrop leaves exactly the
// blended colour (RGB: source 200 over 64 per channel, and the non-separable modes on a coloured
// pair; CMYK: the ink twins).
TEST_F(TransparencyGroupTest, BlendModesThroughAGroupPinTheirResults) {
  const struct {
    int32_t mode;
    bool cmyk;
    std::vector<uint8_t> backdrop, source;
    std::vector<int> want;
  } cases[] = {
      {kBlendMultiply, false, {64, 64, 64}, {200, 200, 200}, {50, 50, 50}},
      {kBlendScreen, false, {64, 64, 64}, {200, 200, 200}, {214, 214, 214}},
      {kBlendOverlay, false, {64, 64, 64}, {200, 200, 200}, {100, 100, 100}},
      {kBlendDarken, false, {64, 64, 64}, {200, 200, 200}, {64, 64, 64}},
      {kBlendLighten, false, {64, 64, 64}, {200, 200, 200}, {200, 200, 200}},
      {kBlendColorDodge, false, {64, 64, 64}, {200, 200, 200}, {255, 255, 255}},
      {kBlendColorBurn, false, {64, 64, 64}, {200, 200, 200}, {11, 11, 11}},
      {kBlendHardLight, false, {64, 64, 64}, {200, 200, 200}, {173, 173, 173}},
      {kBlendSoftLight, false, {64, 64, 64}, {200, 200, 200}, {100, 100, 100}},
      {kBlendDifference, false, {64, 64, 64}, {200, 200, 200}, {136, 136, 136}},
      {kBlendExclusion, false, {64, 64, 64}, {200, 200, 200}, {164, 164, 164}},
      {kBlendHue, false, {64, 128, 192}, {200, 100, 50}, {180, 94, 52}},
      {kBlendSaturation, false, {64, 128, 192}, {200, 100, 50}, {55, 130, 205}},
      {kBlendColor, false, {64, 128, 192}, {200, 100, 50}, {191, 91, 41}},
      {kBlendLuminosity, false, {64, 128, 192}, {200, 100, 50}, {72, 136, 200}},
      {kBlendDarken, true, {64, 0, 0, 0}, {200, 0, 0, 0}, {200, 0, 0, 0}},
      {kBlendLighten, true, {64, 0, 0, 0}, {200, 0, 0, 0}, {64, 0, 0, 0}},
      {kBlendMultiply, true, {64, 0, 0, 0}, {200, 0, 0, 0}, {214, 0, 0, 0}},
      {kBlendScreen, true, {64, 0, 0, 0}, {200, 0, 0, 0}, {50, 0, 0, 0}},
      {kBlendColorDodge, true, {64, 0, 0, 0}, {200, 0, 0, 0}, {11, 0, 0, 0}},
      {kBlendColorBurn, true, {64, 0, 0, 0}, {200, 0, 0, 0}, {255, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << (c.cmyk ? " cmyk" : " rgb"));
    Scene s;
    const IntRect b{0, 0, 3, 2};
    const ColorSpaceRef& cs = c.cmyk ? cs_.cmyk : cs_.rgb;
    PageOverPaper page(s, cs, b, c.backdrop, false);
    page.group.Composite(DeviceRegion::FromRect(b), nullptr, nullptr, nullptr, s.Colour(c.source),
                         MakeBlender(c.mode));
    std::vector<int> want{255};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(Pixel(page.raster, 1, 1), want);
  }
}

}  // namespace
}  // namespace velloria::imaging_model

namespace velloria::imaging_model {
namespace {

// A child group composited with a blend mode blends its colour (taken out of the parent's by
// the removal step) with the parent: an isolated child of opaque 200 multiplied onto 64 gives 50,
// and outside what the child painted the parent stays.
TEST_F(TransparencyGroupTest, ChildGroupCompositedWithABlendMode) {
  Scene s;
  const IntRect b{0, 0, 6, 2};
  PageOverPaper page(s, cs_.rgb, b, {64, 64, 64}, false);
  const DeviceRegion all = DeviceRegion::FromRect(b);
  TransparencyGroup* child = MakeChildGroup(s.heap, page.group, all, nullptr, true, false, kBlendMultiply, cs_.rgb);
  child->Composite(all, nullptr, s.Coverage(b, {0, 0, 3, 2}), nullptr, s.Colour({200, 200, 200}), nullptr);
  page.group.CompositeGroup(all, nullptr, nullptr, nullptr, child, MakeBlender(kBlendMultiply));
  EXPECT_EQ(Pixel(page.raster, 1, 1), (std::vector<int>{255, 50, 50, 50}));
  EXPECT_EQ(Pixel(page.raster, 4, 1), (std::vector<int>{255, 64, 64, 64}));
}

}  // namespace
}  // namespace velloria::imaging_model

namespace velloria::imaging_model {
namespace {

// A non-isolated child starts transparent in the parent's colour: composited back, what it did
// not paint leaves the parent as it was, even where the parent is half transparent.
TEST_F(TransparencyGroupTest, EmptyNonIsolatedChildLeavesAHalfTransparentParent) {
  for (const bool knockout : {false, true}) {
    SCOPED_TRACE(knockout);
    Scene s;
    const IntRect b{0, 0, 4, 2};
    Raster* raster = s.GroupRaster(b, 3);
    auto* iso = MakeIsolatedBackdrop(s.heap, cs_.rgb);
    SimpleTransparencyGroup page(cs_.rgb, DeviceRegion::FromRect(b), raster->stored, MakeGroupLayout(3, 0, 3), iso,
                                 true, false);
    const DeviceRegion all = DeviceRegion::FromRect(b);
    page.Composite(all, nullptr, nullptr, s.Opacity(0.5f), s.Colour({200, 0, 0}), nullptr);
    const std::vector<int> before = Pixel(raster, 2, 1);
    TransparencyGroup* child = MakeChildGroup(s.heap, page, all, nullptr, false, knockout, 0, cs_.rgb);
    page.CompositeGroup(all, nullptr, nullptr, nullptr, child, nullptr);
    EXPECT_EQ(Pixel(raster, 2, 1), before);
    EXPECT_EQ(before, (std::vector<int>{127, 100, 0, 0}));
  }
}

}  // namespace
}  // namespace velloria::imaging_model

namespace velloria::imaging_model {
namespace {

// A coverage painter that also tells, row by row, where it may cover (`may`, at least what it
// covers).
class CoverageWithRuns final : public RasterPainter {
 public:
  CoverageWithRuns(RasterPainter* inner, const IntRect& may) : inner_(inner), may_(may) {
    plane_sets = inner->plane_sets;
    plane_set_count = inner->plane_set_count;
    flags = inner->flags;
    bounds = inner->bounds;
  }
  void SetYImpl(int32_t y) override { inner_->SetYImpl(y); }
  void IncrementYImpl() override { inner_->IncrementYImpl(); }
  int32_t SetXImpl(int32_t x0, int32_t x1) override {
    const int32_t end = inner_->SetXImpl(x0, x1);
    current_set = inner_->current_set;
    return end;
  }
  void Attach(BlitContext& context) override {
    inner_->attached_context = &context;
    inner_->Attach(context);
  }
  void Detach() override {
    inner_->Detach();
    inner_->attached_context = nullptr;
  }
  bool CoveredRuns(const IntRect& r, int32_t* runs) const override {
    for (int32_t y = r.y0; y < r.y1; ++y) {
      const bool in = y >= may_.y0 && y < may_.y1;
      runs[2 * (y - r.y0)] = in ? may_.x0 : 0;
      runs[2 * (y - r.y0) + 1] = in ? may_.x1 : 0;
    }
    return true;
  }

 private:
  RasterPainter* inner_;
  IntRect may_;
};

// Every byte of a group raster (shape, alpha, colour) over `r`.
std::vector<int> Bytes(const Raster* raster, const IntRect& r) {
  std::vector<int> v;
  for (int32_t y = r.y0; y < r.y1; ++y)
    for (int32_t x = r.x0; x < r.x1; ++x) {
      if (raster->stored.shape) v.push_back(*raster->stored.shape->Address(x, y));
      const std::vector<int> p = Pixel(raster, x, y);
      v.insert(v.end(), p.begin(), p.end());
    }
  return v;
}

// An element group fills its pixels only where its elements go, and is composited back only
// there: the parent ends byte for byte as with a group filled whole, whatever the group's kind,
// the parent's, the shapes (with and without runs they tell), a clip, an opacity or a blend mode
// on the way back, a child of the group, or nothing painted at all.
TEST_F(TransparencyGroupTest, ElementGroupsEndAsGroupsFilledWhole) {
  struct Case {
    bool isolated, knockout, parent_knockout, runs, opacity, blend, nested, empty;
  };
  std::vector<Case> cases;
  for (int bits = 0; bits < 32; ++bits)
    cases.push_back({false, (bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0, false,
                     (bits & 16) != 0, false});
  cases.push_back({true, false, false, true, true, false, false, false});
  cases.push_back({true, false, false, false, false, true, false, false});
  cases.push_back({false, true, false, true, false, true, false, false});
  cases.push_back({false, true, false, true, false, false, false, true});
  cases.push_back({true, false, true, false, true, false, false, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "isolated " << c.isolated << " knockout " << c.knockout << " parent knockout "
                                      << c.parent_knockout << " runs " << c.runs << " opacity " << c.opacity
                                      << " blend " << c.blend << " nested " << c.nested << " empty " << c.empty);
    Scene s;
    const IntRect b{0, 0, 24, 12};
    const DeviceRegion all = DeviceRegion::FromRect(b);
    Raster* paper = s.Opaque(b, {250, 240, 230});
    RasterSourceBackdrop below(cs_.rgb, paper->stored);
    auto draw = [&](bool lazy) {
      {
        // Memory the groups' rasters reuse holds bytes other than zeros: a pixel read before it
        // was filled shows.
        TransientHeapMark dirty(s.heap);
        std::memset(s.heap.Allocate(1 << 16), 0x5A, 1 << 16);
      }
      Raster* raster = s.GroupRaster(b, 3);
      SimpleTransparencyGroup page(cs_.rgb, all, raster->stored, MakeGroupLayout(3, 0, 3), &below, false, false);
      // What the page holds before: a half-transparent band, so its colour and alpha vary.
      page.Composite(all, nullptr, s.Coverage(b, {3, 2, 20, 9}, 180), s.Opacity(0.6f), s.Colour({20, 90, 200}),
                     nullptr);
      TransparencyGroup* parent = MakeChildGroup(s.heap, page, all, nullptr, false, c.parent_knockout, 0, cs_.rgb);
      parent->Composite(all, nullptr, s.Coverage(b, {0, 0, 10, 4}, 255), s.Opacity(0.3f), s.Colour({90, 9, 9}),
                        nullptr);
      ClipRegion clip(s.heap, IntRect{1, 1, 23, 11});
      TransparencyGroup* child =
          lazy ? MakeElementGroup(s.heap, *parent, all, &clip, c.isolated, c.knockout, cs_.rgb)
               : MakeChildGroup(s.heap, *parent, all, &clip, c.isolated, c.knockout, 0, cs_.rgb);
      auto shape = [&](const IntRect& inside, uint8_t value) -> RasterPainter* {
        RasterPainter* p = s.Coverage(b, inside, value);
        return c.runs ? s.heap.New<CoverageWithRuns>(p, IntRect{inside.x0 - 1, inside.y0, inside.x1 + 2, inside.y1})
                      : p;
      };
      if (!c.empty) {
        // Elements apart on some rows, to the left and to the right of what was painted, and one
        // reaching past both sides.
        child->Composite(all, &clip, shape({13, 3, 20, 7}, 255), s.Opacity(0.5f), s.Colour({255, 0, 0}), nullptr);
        child->Composite(DeviceRegion::FromRect({1, 1, 10, 11}), &clip, shape({2, 5, 8, 10}, 128), s.Opacity(0.75f),
                         s.Colour({0, 200, 40}), nullptr);
        child->Composite(DeviceRegion::FromRect({17, 8, 24, 12}), &clip, shape({19, 9, 23, 11}, 255), s.Opacity(0.9f),
                         s.Colour({0, 0, 0}), nullptr);
        child->Composite(all, &clip, shape({0, 6, 24, 8}, 90), nullptr, s.Colour({30, 30, 30}), nullptr);
        if (c.nested) {
          TransparencyGroup* inner = MakeElementGroup(s.heap, *child, all, &clip, false, true, cs_.rgb);
          inner->Composite(all, &clip, shape({12, 2, 20, 6}, 200), s.Opacity(0.4f), s.Colour({0, 0, 255}), nullptr);
          child->CompositeGroup(all, &clip, nullptr, nullptr, inner, nullptr);
        }
      }
      parent->CompositeGroup(all, &clip, nullptr, c.opacity ? s.Opacity(0.7f) : nullptr, child,
                             c.blend ? MakeBlender(kBlendMultiply) : nullptr);
      page.CompositeGroup(all, nullptr, nullptr, nullptr, parent, nullptr);
      return Bytes(raster, b);
    };
    EXPECT_EQ(draw(true), draw(false));
  }
}

}  // namespace
}  // namespace velloria::imaging_model
