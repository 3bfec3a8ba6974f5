// Annotations drawn over small pages written by the test, checked by pixels, and the appearance
// matrix checked by value.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PageTestFixtures.h"
#include "testkit/PdfBuilder.h"
#include "velloria/imaging_model/TransparencyBackdrop.h"
#include "velloria/io/DataStore.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/Store.h"
#include "velloria/pdf/render/AnnotationDrawing.h"
#include "velloria/pdf/render/DocumentCaches.h"
#include "velloria/pdf/render/DrawPage.h"
#include "velloria/pdf/render/RasterDestination.h"
#include "velloria/pdf/render/RendererServices.h"
#include "velloria/runtime/ThreadLocalStore.h"
#include "velloria/runtime/TransientHeap.h"

namespace velloria::pdf::render {
namespace {

using pagetest::Client;
using pagetest::kSize;
using pagetest::Picture;

// Supplies the two highlight colours as 0xRRGGBB. Blue and red differ from each other and from the
// white page, so a probe just outside the widget's rectangle shows which of the two was picked, or
// that none was.
struct Fields final : FieldManager {
  int32_t FieldHighlightColor() override { return 0x0000FF; }
  int32_t RequiredFieldHighlightColor() override { return 0xFF0000; }
};

// One page with `content` and /Annots `annots`; `objects` are added from number 4 on (a body
// holding "\nstream\n" becomes a stream).
std::string Document(const std::string& content, const std::string& annots, const std::vector<std::string>& objects) {
  // The annots text goes into the page dictionary verbatim, brackets included. That lets a test
  // pass something that isn't an array, as NonArrayAnnotsEndsTheCall does with "5".
  return pagetest::Document(content, "", objects, "", "/Annots " + annots);
}

// Draws the page, then its annotations into a group over the drawn pixels.
std::unique_ptr<Picture> Draw(const std::string& pdf, bool decorations = false, FieldManager* fields = nullptr) {
  // The callback gets the picture, the document record and the page matrix, so the annotations are
  // placed with the same matrix as the page.
  return pagetest::Draw(pdf, false, [&](Picture& pic, DocumentRecord& record, const Matrix& m) {
    TransientHeap& heap = CurrentTransientHeap();
    // The mark is taken before the backdrop and the group are allocated from the heap; neither is
    // deleted by hand here.
    TransientHeapMark mark(heap);
    const DeviceRegion region{{0, 0, kSize, kSize}, 0, kSize};
    // The destination writes straight into the picture's pixels, at four bytes per pixel and kSize
    // * 4 bytes per row. Nothing has to be copied back before the probes read them.
    RasterDestinationCPU destination(kPixelFormatBGRX, pic.px.data(), kSize * 4, region, false);
    color::ColorSpaceRef space = color::GetUnmanagedColorSpace(record.caches().deviceSpaces(), 1);
    // The backdrop reads the same planes the group draws into, so blending sees the page content.
    // The multiplied highlight depends on this: yellow over the black half of the page must stay
    // black, and over the white half must turn yellow.
    auto* backdrop = heap.New<imaging_model::RasterSourceBackdrop>(space, destination.GetPlanes());
    auto* group = heap.New<imaging_model::SimpleTransparencyGroup>(
        space, region, destination.GetPlanes(), destination.GetPixelLayout(), backdrop, true, false);
    AnnotationPaint paint;
    paint.client = &pic.client;
    paint.record = &record;
    paint.page = m;
    // Derived from the page matrix set just above; the two must describe the same page, so change
    // them together.
    paint.annotationSpace = AnnotationSpaceMatrix(m);
    paint.decorations = decorations;
    paint.fields = fields;
    // A null list means the page's own /Annots are drawn. CallersListDrawsItsAnnotationsInOrder
    // passes a list instead.
    DrawAnnotationList(paint, *group, nullptr);
  });
}

// A form of box `bbox` filling its box in `colour` (an rg operand triple).
std::string Form(const std::string& bbox, const std::string& colour, const std::string& extra = "") {
  // The fill runs from -100 to 200 on both axes, far past the boxes used here. What shows up is
  // therefore decided by the clip to /BBox, and a missing clip would colour the probes outside the
  // rectangle.
  return "/Type /XObject /Subtype /Form /BBox " + bbox + " " + extra + "\nstream\n" + colour +
         " rg -100 -100 300 300 re f";
}

using pagetest::Probe;  // x, y: device pixel, y down (page y = 40 - y)

// One row of the drawing table: what goes on the page and which pixels must result. Object numbers
// in annots and inside the objects' own text are literal, so inserting an object shifts the
// numbers of those after it and the references must follow.
struct Case {
  const char* name;
  std::string annots;
  std::vector<std::string> objects;
  // With an empty list the row still checks that no failure was recorded, which is all the hostile
  // geometry case asks for.
  std::vector<Probe> probes;
  // The last two members have defaults, so a row may stop after its probes. A row that turns
  // decorations on has to spell out the content first, hence the "" before true.
  std::string content = "";
  bool decorations = false;
};

// The widget rectangle [10 10 30 30] covers device pixels 10 to 29 on both axes; flipping y maps
// 10..30 onto itself on a page 40 high. Pixel 20,20 is thus well inside and 5,5 well outside.
constexpr Probe kRedInside{20, 20, 255, 0, 0};
constexpr Probe kWhiteInside{20, 20, 255, 255, 255};
constexpr Probe kWhiteOutside{5, 5, 255, 255, 255};

// Takes for granted that the appearance form is object 4, the first in the row's list, which
// usually makes the widget object 5. The extra entries come last in the dictionary.
std::string Widget(const std::string& extra) {
  return "<< /Type /Annot /Subtype /Widget /Rect [10 10 30 30] /AP << /N 4 0 R >> " + extra + " >>";
}

// Most rows change one entry of an annotation that would otherwise draw, so a failing probe points
// at that entry. White probes matter as much as coloured ones: they catch drawing that spills over
// or should not have happened.
std::vector<Case> Cases() {
  // The 10 x 10 box is mapped onto a 20 x 20 rectangle, a scale of 2, so an appearance drawn
  // unscaled would miss some of the edge probes.
  const std::string red = Form("[0 0 10 10]", "1 0 0");
  // Used for the /On state while red serves as /Off. Picking the wrong state gives red, and
  // picking none leaves white. These rows hold two forms, so their widget is object 6.
  const std::string green = Form("[0 0 10 10]", "0 1 0");
  // Probe positions follow from the geometry. A link border of width 1 inset by half covers 10 to
  // 11, so pixel 10 is black while 9 and 12 are white. The underline's quadrilateral spans y 10.5
  // to 38.5, height 28: one seventh is 4, giving page y 14.5, device y 25.5 and pixel row 25.
  // Strike-out adds 12 instead, giving 22.5, device y 17.5 and row 17. Half-opaque black over
  // white gives 127.5, expected as 128.
  return {
      {"appearance stream mapped onto the rectangle", "[5 0 R]", {red, Widget("")},
       {kRedInside, kWhiteOutside, {10, 10, 255, 0, 0}, {29, 29, 255, 0, 0}, {9, 20, 255, 255, 255},
        {30, 20, 255, 255, 255}}},
      {"hidden", "[5 0 R]", {red, Widget("/F 2")}, {kWhiteInside}},
      {"invisible", "[5 0 R]", {red, Widget("/F 1")}, {kWhiteInside}},
      {"no view", "[5 0 R]", {red, Widget("/F 32")}, {kWhiteInside}},
      {"print only is shown", "[5 0 R]", {red, Widget("/F 4")}, {kRedInside}},
      {"a flag of another type skips the annotation", "[5 0 R]", {red, Widget("/F /Print")}, {kWhiteInside}},
      {"appearance state selected by /AS", "[6 0 R]",
       {red, green, "<< /Subtype /Widget /Rect [10 10 30 30] /AP << /N << /Off 4 0 R /On 5 0 R >> >> /AS /On >>"},
       {{20, 20, 0, 255, 0}}},
      {"an /AS naming no state draws nothing", "[6 0 R]",
       {red, green, "<< /Subtype /Widget /Rect [10 10 30 30] /AP << /N << /Off 4 0 R /On 5 0 R >> >> /AS /Mid >>"},
       {kWhiteInside}},
      {"a reply is not drawn", "[5 0 R]", {red, Widget("/IRT 5 0 R")}, {kWhiteInside}},
      {"a grouped reply is drawn", "[5 0 R]", {red, Widget("/IRT 5 0 R /RT /Group")}, {kRedInside}},
      {"form matrix: the rotated box still fills the rectangle", "[5 0 R]",
       {Form("[0 0 10 20]", "1 0 0", "/Matrix [0 1 -1 0 0 0]"), Widget("")}, {kRedInside, {11, 11, 255, 0, 0}}},
      {"the appearance is clipped to its box", "[5 0 R]",
       {Form("[2 2 8 8]", "1 0 0"), Widget("")}, {kRedInside, {9, 9, 255, 255, 255}, {30, 30, 255, 255, 255}}},
      {"appearance in a transparency group", "[5 0 R]",
       {Form("[0 0 10 10]", "1 0 0", "/Group << /S /Transparency /I true >>"), Widget("")},
       {kRedInside, kWhiteOutside}},
      {"a box without width draws nothing", "[5 0 R]", {Form("[0 0 0 10]", "1 0 0"), Widget("")}, {kWhiteInside}},
      {"a box without height draws nothing", "[5 0 R]", {Form("[0 5 10 5]", "1 0 0"), Widget("")}, {kWhiteInside}},
      {"elements of /Annots that are not dictionaries are skipped", "[7 (text) null 5 0 R]", {red, Widget("")},
       {kRedInside}},
      {"a corrupt annotation does not cost the next one", "[6 0 R 5 0 R]",
       {red, Widget(""), "<< /Subtype /Widget /AP << /N 4 0 R >> >>"}, {kRedInside}},
      {"hidden optional content hides the annotation", "[5 0 R]",
       {red, Widget("/OC << /Type /OCMD /VE [/Not [<< /Type /OCG /Name (x) >>]] >>")}, {}},
      {"link border: black 1-unit default inset by half", "[4 0 R]",
       {"<< /Subtype /Link /Rect [10 10 30 30] /AP << /N << >> >> >>"},
       {{10, 20, 0, 0, 0}, {29, 20, 0, 0, 0}, {12, 20, 255, 255, 255}, {9, 20, 255, 255, 255}}},
      {"link border colour is clamped", "[4 0 R]",
       {"<< /Subtype /Link /Rect [10 10 30 30] /C [1.5 -1 0] /AP << /N << >> >> >>"}, {{10, 20, 255, 0, 0}}},
      {"link border with an empty colour draws nothing", "[4 0 R]",
       {"<< /Subtype /Link /Rect [10 10 30 30] /C [] /AP << /N << >> >> >>"}, {{10, 20, 255, 255, 255}}},
      {"link border of width 0 draws nothing", "[4 0 R]",
       {"<< /Subtype /Link /Rect [10 10 30 30] /Border [0 0 0] /AP << /N << >> >> >>"}, {{10, 20, 255, 255, 255}}},
      {"link border from /BS, underline", "[4 0 R]",
       {"<< /Subtype /Link /Rect [10 10 30 30] /BS << /W 2 /S /U >> /AP << /N << >> >> >>"},
       {{20, 29, 0, 0, 0}, {20, 10, 255, 255, 255}, {10, 20, 255, 255, 255}}},
      {"link border from /BS, dashed by default in threes", "[4 0 R]",
       {"<< /Subtype /Link /Rect [10 10 30 30] /BS << /W 2 /S /D >> /AP << /N << >> >> >>"},
       {{10, 27, 0, 0, 0}, {10, 24, 255, 255, 255}, {10, 21, 0, 0, 0}}},
      {"note icon without appearance", "[4 0 R]", {"<< /Subtype /Text /Rect [10 10 28 28] >>"},
       {{11, 28, 255, 255, 0}, {19, 21, 255, 255, 255}, {5, 5, 255, 255, 255}}},
      {"highlight multiplies: black text stays black", "[4 0 R]",
       {"<< /Subtype /Highlight /Rect [0 0 40 40] /C [1 1 0] /QuadPoints [5 30 35 30 5 10 35 10 5 25 35 25 5 15 35 15] >>"},
       {{10, 20, 0, 0, 0}, {30, 20, 255, 255, 0}, {30, 25, 255, 255, 0}, {30, 5, 255, 255, 255}},
       "0 g 0 0 20 40 re f"},
      {"underline at a seventh of the height", "[4 0 R]",
       {"<< /Subtype /Underline /Rect [0 0 40 40] /C [0 0 1] /QuadPoints [5 38.5 35 38.5 5 10.5 35 10.5] >>"},
       {{20, 25, 0, 0, 255}, {20, 17, 255, 255, 255}}},
      {"strike-out at three sevenths", "[4 0 R]",
       {"<< /Subtype /StrikeOut /Rect [0 0 40 40] /C [0 0 1] /QuadPoints [5 38.5 35 38.5 5 10.5 35 10.5] >>"},
       {{20, 17, 0, 0, 255}, {20, 25, 255, 255, 255}}},
      {"highlight ends are rounded outwards", "[4 0 R]",
       {"<< /Subtype /Highlight /Rect [0 0 40 40] /C [1 1 0] /QuadPoints [10 36 30 36 10 4 30 4] >>"},
       {{6, 20, 255, 255, 0}, {33, 20, 255, 255, 0}, {9, 3, 255, 255, 255}, {2, 20, 255, 255, 255}}},
      {"square without appearance: border in /C inside /Rect, interior in /IC", "[4 0 R]",
       {"<< /Subtype /Square /Rect [5 5 35 35] /C [0 0 1] /IC [0 1 0] /BS << /W 4 >> >>"},
       {{6, 20, 0, 0, 255}, {33, 20, 0, 0, 255}, {20, 20, 0, 255, 0}, {3, 20, 255, 255, 255}}},
      {"square inset by /RD, no interior without /IC", "[4 0 R]",
       {"<< /Subtype /Square /Rect [0 0 40 40] /RD [5 5 5 5] /C [0] /Border [0 0 2] >>"},
       {{6, 20, 0, 0, 0}, {2, 20, 255, 255, 255}, {20, 20, 255, 255, 255}}},
      {"circle without appearance leaves its corners", "[4 0 R]",
       {"<< /Subtype /Circle /Rect [0 0 40 40] /C [1 0 0] /IC [0 0 1] /BS << /W 2 >> >>"},
       {{20, 20, 0, 0, 255}, {1, 20, 255, 0, 0}, {3, 3, 255, 255, 255}}},
      {"an empty /C draws no border", "[4 0 R]",
       {"<< /Subtype /Square /Rect [5 5 35 35] /C [] /IC [0 1 0] /BS << /W 4 >> >>"},
       {{6, 20, 255, 255, 255}, {20, 20, 0, 255, 0}}},
      {"/CA makes the shape translucent", "[4 0 R]",
       {"<< /Subtype /Square /Rect [5 5 35 35] /C [0 0 0] /IC [0 0 0] /CA 0.5 >>"}, {{20, 20, 128, 128, 128}}},
      {"polygon from /Vertices filled in /IC", "[4 0 R]",
       {"<< /Subtype /Polygon /Rect [0 0 1 1] /Vertices [0 0 40 0 0 40] /C [0 0 1] /IC [0 1 0] >>"},
       {{10, 35, 0, 255, 0}, {35, 5, 255, 255, 255}}},
      {"polyline from /Vertices is not filled", "[4 0 R]",
       {"<< /Subtype /PolyLine /Rect [0 0 1 1] /Vertices [5 20 35 20 35 35] /C [0 0 1] /IC [0 1 0] /BS << /W 2 >> >>"},
       {{20, 20, 0, 0, 255}, {34, 10, 0, 0, 255}, {25, 15, 255, 255, 255}, {25, 25, 255, 255, 255}}},
      {"line from /L with a closed arrow filled in /IC", "[4 0 R]",
       {"<< /Subtype /Line /Rect [0 0 1 1] /L [2 20.5 38 20.5] /LE [/None /ClosedArrow] /C [0 0 1] /IC [1 0 0] >>"},
       {{10, 19, 0, 0, 255}, {33, 19, 255, 0, 0}, {20, 17, 255, 255, 255}, {28, 14, 255, 255, 255}}},
      {"line with an open arrow and a butt", "[4 0 R]",
       {"<< /Subtype /Line /Rect [0 0 1 1] /L [10.5 20.5 38 20.5] /LE [/Butt /OpenArrow] /C [0 0 1] /IC [1 0 0] >>"},
       {{33, 19, 0, 0, 255}, {10, 18, 0, 0, 255}, {8, 19, 255, 255, 255}, {34, 14, 255, 255, 255}}},
      {"ink strokes every path of /InkList", "[4 0 R]",
       {"<< /Subtype /Ink /Rect [0 0 1 1] /InkList [[5 5 35 5] [5 30 35 30]] /C [1 0 0] /BS << /W 2 >> >>"},
       {{20, 35, 255, 0, 0}, {20, 10, 255, 0, 0}, {20, 20, 255, 255, 255}, {3, 35, 255, 255, 255}}},
      {"hostile geometry: huge widths and coordinates draw without failing", "[4 0 R 5 0 R 6 0 R]",
       {"<< /Subtype /Line /Rect [0 0 1 1] /L [0 0 1e30 1e30] /LE [/ClosedArrow /Circle] /BS << /W 1e30 >> >>",
        "<< /Subtype /Ink /Rect [0 0 1 1] /InkList [[-3e38 0 3e38 40] [] [5] 7] /BS << /W -4 /S /D /D [0 0] >> >>",
        "<< /Subtype /Circle /Rect [0 0 40 40] /BS << /W 100 >> /IC [1 0 0] >>"},
       {}},
      {"a line without /L costs only itself", "[4 0 R 5 0 R]",
       {"<< /Subtype /Line /Rect [0 0 40 40] /C [0 0 1] >>",
        "<< /Subtype /Square /Rect [5 5 35 35] /IC [0 1 0] >>"},
       {{20, 20, 0, 255, 0}}},
      {"comment marker at the page origin without quadrilaterals", "[4 0 R]",
       {"<< /Subtype /Highlight /Rect [0 0 40 40] /Popup << >> /Contents (note) >>"}, {{5, 31, 255, 255, 0}}, "",
       true},
      {"no comment marker without contents", "[4 0 R]", {"<< /Subtype /Highlight /Rect [0 0 40 40] /Popup << >> >>"},
       {{5, 31, 255, 255, 255}}, "", true},
      {"required field highlight outside the rectangle", "[5 0 R]", {red, Widget("/Ff 2")},
       {kRedInside, {9, 20, 255, 0, 0}, {7, 20, 255, 255, 255}}, "", true},
      {"editable field highlight", "[5 0 R]", {red, Widget("/FT /Tx")}, {{9, 20, 0, 0, 255}}, "", true},
      {"read-only required field gets none", "[5 0 R]", {red, Widget("/Ff 3")}, {{9, 20, 255, 255, 255}}, "", true},
      {"push button gets none", "[5 0 R]", {red, Widget("/FT /Btn")}, {{9, 20, 255, 255, 255}}, "", true},
      {"an invisible widget still gets its highlight", "[5 0 R]", {red, Widget("/F 1 /FT /Tx")},
       {kWhiteInside, {9, 20, 0, 0, 255}}, "", true},
      {"no highlights without decorations", "[5 0 R]", {red, Widget("/FT /Tx")}, {{9, 20, 255, 255, 255}}},
      {"combo arrow near the right end", "[5 0 R]",
       {red, Widget("/FT /Ch /Ff 131072 /P 3 0 R")}, {{20, 20, 0, 0, 0}, {13, 20, 255, 0, 0}}, "", true},
  };
}

TEST(AnnotationDrawingTest, DrawsAsShownOnScreen) {
  // Passed to each case, even those without decorations. The row "no highlights without
  // decorations" thereby proves that the flag alone turns the highlights off.
  Fields fields;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    auto pic = Draw(Document(c.content, c.annots, c.objects), c.decorations, &fields);
    // This holds for the rows with a corrupt annotation too: such an annotation is dropped without
    // the client hearing of a failure, and the next one still draws.
    EXPECT_FALSE(pic->client.failure.has_value());
    for (const Probe& p : c.probes) {
      // Colours are compared exactly, with no tolerance, so new probes should sit on fully covered
      // or untouched pixels rather than on an antialiased edge.
      EXPECT_EQ(pic->At(p.x, p.y), (std::vector<int>{p.r, p.g, p.b})) << "at " << p.x << "," << p.y;
    }
  }
}

// The page's own /Annots is empty, so whatever is drawn must come from the caller's list. Objects
// 4 and 5 are the red and blue forms, and 6 to 8 are the annotations.
TEST(AnnotationDrawingTest, CallersListDrawsItsAnnotationsInOrder) {
  // The list holds a corrupt annotation (no /Rect) between two that draw.
  const std::string pdf = Document("", "[]", {Form("[0 0 10 10]", "1 0 0"), Form("[0 0 10 10]", "0 0 1"),
                                              "<< /Subtype /Widget /Rect [0 0 20 40] /AP << /N 4 0 R >> >>",
                                              "<< /Subtype /Widget /AP << /N 4 0 R >> >>",
                                              "<< /Subtype /Widget /Rect [20 0 40 40] /AP << /N 5 0 R >> >>"});
  // Declared ahead of the store, the record and the heap mark, so it is destroyed after all of
  // them.
  ThreadLocalStoreScope scope;
  auto store = std::make_shared<store::Store>(data_io::MakeMemoryStore(std::string_view(pdf)));
  DocumentRecord record(store);
  // No page is drawn here; the buffer starts out white, with all bytes at 255. A byte of 0 later
  // on is therefore proof of drawing, while 255 alone is not.
  std::vector<uint8_t> px(kSize * kSize * 4, 255);
  TransientHeap& heap = CurrentTransientHeap();
  TransientHeapMark mark(heap);
  const DeviceRegion region{{0, 0, kSize, kSize}, 0, kSize};
  RasterDestinationCPU destination(kPixelFormatBGRX, px.data(), kSize * 4, region, false);
  color::ColorSpaceRef space = color::GetUnmanagedColorSpace(record.caches().deviceSpaces(), 1);
  auto* backdrop = heap.New<imaging_model::RasterSourceBackdrop>(space, destination.GetPlanes());
  auto* group = heap.New<imaging_model::SimpleTransparencyGroup>(
      space, region, destination.GetPlanes(), destination.GetPixelLayout(), backdrop, true, false);
  const float box[4] = {0, 0, kSize, kSize};
  int32_t w = 0, h = 0;
  Client client;
  AnnotationPaint paint;
  paint.client = &client;
  paint.record = &record;
  // The page box is kSize square and the scale is 1, so one page unit is one pixel and x 20 splits
  // the picture into the two halves.
  paint.page = PageMatrix(box, 0, 1.0f, w, h);
  paint.annotationSpace = AnnotationSpaceMatrix(paint.page);
  std::vector<store::Dictionary> list;
  // Object 7, in the middle, has no /Rect. Object 8 can only turn up blue if the walk carries on
  // past it.
  for (int num : {6, 7, 8}) list.push_back(store->ResolveReference(store::Reference{num, 0}).AsDictionary());
  DrawAnnotationList(paint, *group, &list);
  EXPECT_FALSE(client.failure.has_value());
  // The index is (row * kSize + column) * 4 plus the channel, and BGRX puts blue at 0 and red at
  // 2. For row 20, column 10 the pixel starts at (20 * 40 + 10) * 4 = 3240, so red is byte 3242.
  EXPECT_EQ(px[(20 * kSize + 10) * 4 + 2], 255);  // red on the left
  // Separates red from the white background, whose red byte is 255 as well.
  EXPECT_EQ(px[(20 * kSize + 10) * 4 + 0], 0);
  EXPECT_EQ(px[(20 * kSize + 30) * 4 + 0], 255);  // blue on the right
  EXPECT_EQ(px[(20 * kSize + 30) * 4 + 2], 0);
}

// Unlike a corrupt annotation inside the array, which is skipped, an /Annots of the wrong type is
// reported to the client as corrupt data.
TEST(AnnotationDrawingTest, NonArrayAnnotsEndsTheCall) {
  auto pic = Draw(Document("", "5", {}));
  // An ASSERT, because the next check dereferences the optional.
  ASSERT_TRUE(pic->client.failure.has_value());
  EXPECT_EQ(pic->client.failure->code, kVellorRuntimeCorruptDataErr);
}

// Inputs of ComputeAppearanceMatrix and the matrix it must yield. A matrix {a, b, c, d, e, f}
// sends x, y to a*x + c*y + e, b*x + d*y + f.
struct MatrixCase {
  const char* name;
  float rect[4];
  Matrix form;
  float box[4];
  // Two separate inputs: the no-zoom row puts its scale in page, while the no-rotate row puts its
  // quarter turn in space.
  Matrix space, page;
  int32_t flags;
  Matrix expected;
};

TEST(AnnotationDrawingTest, AppearanceMatrix) {
  const Matrix id;
  // Identity: box 10 x 20 onto 50 x 100 gives scale 5 and offset 100, 200. Rotated: the form turns
  // the box into x -20..0, y 0..10, so the scales are 50/20 = 2.5 and 100/10 = 10, and x needs 150
  // added. No zoom: 5 is halved to 2.5, the result is 50 high, and keeping the top at 300 puts the
  // bottom at 250. No rotate: the box's upper left corner 0, 20 still lands on 100, 300, and the
  // turn in space is undone.
  const MatrixCase cases[] = {
      {"identity form", {100, 200, 150, 300}, id, {0, 0, 10, 20}, id, id, 0, {5, 0, 0, 5, 100, 200}},
      {"rotated form", {100, 200, 150, 300}, {0, 1, -1, 0, 0, 0}, {0, 0, 10, 20}, id, id, 0, {0, 10, -2.5f, 0, 150, 200}},
      {"no zoom at twice the scale", {100, 200, 150, 300}, id, {0, 0, 10, 20}, id, {2, 0, 0, 2, 0, 0}, 8,
       {2.5f, 0, 0, 2.5f, 100, 250}},
      {"no rotate on a quarter-turned page", {100, 200, 150, 300}, id, {0, 0, 10, 20}, {0, 1, -1, 0, 0, 0}, id, 16,
       {0, -5, 5, 0, 0, 300}},
  };
  for (const MatrixCase& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix out;
    // An ASSERT, since the comparison below means something only when a matrix was produced.
    ASSERT_TRUE(ComputeAppearanceMatrix(out, c.rect, c.form, c.box, c.space, c.page, c.flags));
    const float got[6] = {out.a, out.b, out.c, out.d, out.e, out.f};
    const float want[6] = {c.expected.a, c.expected.b, c.expected.c, c.expected.d, c.expected.e, c.expected.f};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << i;
  }
  // A box that the form matrix flattens has no height (or width) to divide by.
  Matrix out;
  const float rect[4] = {0, 0, 10, 10};
  const float box[4] = {0, 0, 10, 10};
  // The form sends x, y to x, 0, so the 10 x 10 box ends up with height 0. The next call sends it
  // to 0, y, which leaves width 0.
  EXPECT_FALSE(ComputeAppearanceMatrix(out, rect, Matrix{1, 0, 0, 0, 0, 0}, box, id, id, 0));
  EXPECT_FALSE(ComputeAppearanceMatrix(out, rect, Matrix{0, 0, 0, 1, 0, 0}, box, id, id, 0));
  // Nor does a scale beyond floats.
  const float huge[4] = {0, 0, 3e38f, 3e38f};
  // Each input is a finite float, but 3e38 / 1e-30 is 3e68, far above the float maximum of about
  // 3.4e38. The function must return false rather than hand back an infinite scale.
  const float tiny[4] = {0, 0, 1e-30f, 1e-30f};
  EXPECT_FALSE(ComputeAppearanceMatrix(out, huge, id, tiny, id, id, 0));
}

}  // namespace
}  // namespace velloria::pdf::render
