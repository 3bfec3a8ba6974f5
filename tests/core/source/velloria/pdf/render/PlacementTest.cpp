// Drawing with placements: only the entries inside a placed content range are drawn, each with the
// placement's matrix between the CTM and the page matrix.
#include <gtest/gtest.h>

#include <functional>

#include "PageTestFixtures.h"
#include "velloria/color/UnmanagedColorSpace.h"
#include "velloria/content/PageDisplayList.h"
#include "velloria/imaging_model/TransparencyGroup.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/pdf/render/PageBackdrop.h"
#include "velloria/pdf/render/RasterDestination.h"
#include "velloria/runtime/TransientHeap.h"

namespace velloria::pdf::render::pagetest {
namespace {

content::ContentPoint Entry(uint32_t entry, bool after = false) {
  content::ContentPoint p;
  p.entryIndex = entry;
  p.isAfter = after ? 1 : 0;
  return p;
}

// The edge before or after glyph `glyph` of string `string` of a text-show entry.
content::ContentPoint Glyph(uint32_t entry, uint32_t string, uint32_t glyph, bool after = false) {
  content::ContentPoint p = Entry(entry, after);
  p.stringIndex = string;
  p.glyphIndex = glyph;
  return p;
}

const std::string kHelvetica = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>";
const Matrix kIdentity{1, 0, 0, 1, 0, 0};

// Draws page 1 with `placements` (none: a plain drawing) into gray pixels.
std::unique_ptr<Picture> DrawPlaced(const std::string& pdf, const std::vector<PlacedContentRange>* placements,
                                    const std::function<void(DrawPageDLConsumer&)>& inspect = {}) {
  ThreadLocalStoreScope scope;
  auto st = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(pdf)));
  DocumentRecord record(st);
  auto pic = std::make_unique<Picture>();
  pic->gray = true;
  pic->px.assign(static_cast<size_t>(kSize) * kSize, 255);
  const auto [m, w, h] = pagetest::PageAt(1.0f);
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  const DeviceRegion region{{0, 0, kSize, kSize}, 0, kSize};
  RasterDestinationCPU destination(kPixelFormatL, pic->px.data(), kSize, region, false);
  color::ColorSpaceRef space = color::GetUnmanagedColorSpace(record.caches().deviceSpaces(), 0);
  PageBackdrop* backdrop = heap.New<PageBackdrop>(space);
  auto* group = heap.New<imaging_model::SimpleTransparencyGroup>(space, region, destination.GetPlanes(),
                                                                 destination.GetPixelLayout(), backdrop, true, false);
  RasterContext rc;
  PreparePlaybackContext(rc, heap, record, *group, 2, m);
  document::PageDisplayListRef list =
      record.caches().GetPageDisplayList(document::GetPageDictionary(record.store(), 0));
  DrawPageDLConsumer consumer(nullptr, rc, &record.store(), &list->record(), nullptr, nullptr);
  if (placements) consumer.SetPlacements(*placements);
  if (inspect) {
    inspect(consumer);
    return pic;
  }
  consumer.ConsumeContent(*list);
  return pic;
}

TEST(PlacementTest, OnlyPlacedEntriesDrawAndTheyMoveByTheirMatrix) {
  // Entry 1: a square at the lower left; entries 2-3: a colour and a square at the upper right.
  const std::string pdf = Document("0 0 10 10 re f 0.5 g 30 30 10 10 re f", "");
  const auto plain = DrawPlaced(pdf, nullptr);
  EXPECT_EQ(plain->At(5, 35)[0], 0);     // lower left square (y down)
  EXPECT_EQ(plain->At(35, 5)[0], 127);   // upper right square
  EXPECT_EQ(plain->At(25, 35)[0], 255);

  // The first square placed 20 points to the right; the rest of the page is left out.
  const std::vector<PlacedContentRange> first{{{Entry(1), Entry(1, true)}, Matrix{1, 0, 0, 1, 20, 0}}};
  const auto moved = DrawPlaced(pdf, &first);
  EXPECT_EQ(moved->At(5, 35)[0], 255);
  EXPECT_EQ(moved->At(25, 35)[0], 0);
  EXPECT_EQ(moved->At(35, 5)[0], 255);

  // Two placements in content order, the second one with the identity.
  const std::vector<PlacedContentRange> both{{{Entry(1), Entry(1, true)}, Matrix{1, 0, 0, 1, 20, 0}},
                                             {{Entry(2), Entry(3, true)}, Matrix{}}};
  const auto two = DrawPlaced(pdf, &both);
  EXPECT_EQ(two->At(25, 35)[0], 0);
  EXPECT_EQ(two->At(35, 5)[0], 127);

  // An empty list draws nothing.
  const std::vector<PlacedContentRange> none;
  const auto empty = DrawPlaced(pdf, &none);
  EXPECT_EQ(empty->At(5, 35)[0], 255);
  EXPECT_EQ(empty->At(35, 5)[0], 255);
}

TEST(PlacementTest, TextRunsAreDrawnInPiecesOnePerPlacement) {
  // Entry 4 is the TJ: string 0 is an I at x 2, string 1 an I at x 22, both with their stems
  // around device row 12.
  const std::string pdf = Document("BT /F1 16 Tf 2 22 Td [(I) -1000 (I)] TJ ET", kHelvetica);
  const auto plain = DrawPlaced(pdf, nullptr);
  ASSERT_LT(plain->At(4, 12)[0], 128);
  ASSERT_LT(plain->At(24, 12)[0], 128);

  struct Case {
    const char* name;
    std::vector<PlacedContentRange> placements;
    bool firstAtHome, firstMovedDown, second;
  };
  const Matrix down{1, 0, 0, 1, 0, -20};
  const std::vector<Case> cases = {
      {"whole entry", {{{Entry(4), Entry(5)}, kIdentity}}, true, false, true},
      {"each string its own matrix",
       {{{Entry(4), Glyph(4, 0, 0, true)}, down}, {{Glyph(4, 1, 0), Entry(5)}, kIdentity}},
       false, true, true},
      {"only the first string placed", {{{Entry(4), Glyph(4, 0, 0, true)}, kIdentity}}, true, false, false},
      {"only the second string placed", {{{Glyph(4, 1, 0), Glyph(4, 1, 0, true)}, kIdentity}}, false, false, true},
      {"a range ending before the glyph", {{{Entry(4), Glyph(4, 1, 0)}, down}}, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pic = DrawPlaced(pdf, &c.placements);
    EXPECT_EQ(pic->At(4, 12)[0] < 128, c.firstAtHome);
    EXPECT_EQ(pic->At(4, 32)[0] < 128, c.firstMovedDown);
    EXPECT_EQ(pic->At(24, 12)[0] < 128, c.second);
  }
}

TEST(PlacementTest, PlacedTextIsDarkenedInvisibleTextShowsAndFormsAreNotClippedToTheirBBox) {
  const std::vector<PlacedContentRange> all{{{Entry(0), Entry(100)}, kIdentity}};
  struct Case {
    const char* name;
    std::string content;
    std::string resources;
    std::vector<std::string> objects;
    int x, y;
    int plain, placed;  // gray level without and with placements
  };
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << >>\nstream\n0 0 40 40 re f";
  const std::vector<Case> cases = {
      // A 40-point I: its stem covers device x 9..12 at row 20; gray 0.6 is halved to 0.3.
      {"text colour darkened", "0.6 g BT /F1 40 Tf 5 15 Td (I) Tj ET", kHelvetica, {}, 10, 20, 153, 76},
      {"paths keep their colour", "0.6 g 5 5 30 30 re f", "", {}, 20, 20, 153, 153},
      {"invisible text drawn", "BT 3 Tr /F1 40 Tf 5 15 Td (I) Tj ET", kHelvetica, {}, 10, 20, 255, 0},
      {"form inside its BBox", "/X Do", "<< /XObject << /X 4 0 R >> >>", {form}, 5, 35, 0, 0},
      {"form outside its BBox", "/X Do", "<< /XObject << /X 4 0 R >> >>", {form}, 30, 10, 255, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pdf = Document(c.content, c.resources, c.objects);
    EXPECT_NEAR(DrawPlaced(pdf, nullptr)->At(c.x, c.y)[0], c.plain, 1);
    EXPECT_NEAR(DrawPlaced(pdf, &all)->At(c.x, c.y)[0], c.placed, 1);
  }
}

TEST(PlacementTest, TheClipIsCarriedIntoThePlacedElementsUserSpace) {
  const std::string pdf = Document("0 0 10 10 re f", "");
  struct Case {
    const char* name;
    Matrix ctm, placement;
    float clip[4];
    bool tested;
    float expected[4];
  };
  const std::vector<Case> cases = {
      // The element moves 20 right, so the clip, seen from the element, lies 20 to its left.
      {"translation", kIdentity, {1, 0, 0, 1, 20, 0}, {0, 0, 40, 40}, true, {-20, 0, 20, 40}},
      {"scaled CTM", {2, 0, 0, 2, 0, 0}, {1, 0, 0, 1, 10, 0}, {0, 0, 20, 20}, true, {-5, 0, 15, 20}},
      {"singular placement: no test", kIdentity, {0, 0, 0, 0, 0, 0}, {0, 0, 40, 40}, false, {}},
      {"unbounded clip: no test", kIdentity, kIdentity, {-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PlacedContentRange> placements{{{Entry(1), Entry(1, true)}, c.placement}};
    DrawPlaced(pdf, &placements, [&](DrawPageDLConsumer& consumer) {
      consumer.position().entryIndex = 1;
      RenderGState& st = consumer.state();
      st.ctm = c.ctm;
      st.invertible = true;
      for (int i = 0; i < 4; ++i) st.userClip[i] = c.clip[i];
      float out[4];
      ASSERT_EQ(consumer.PlacedUserClip(out), c.tested);
      if (!c.tested) return;
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(out[i], c.expected[i], 1e-4) << i;
    });
  }
}

}  // namespace
}  // namespace velloria::pdf::render::pagetest
