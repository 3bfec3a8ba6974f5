// Screen and 3D annotations of the current page: the list the renderer builds (rendition actions
// and their triggers, play flags, model types, indices, newest first), rectangles in display space
// by rotation, a malformed entry skipped without losing the rest, the pointer taken inside their
// rectangles, and the list replaced on page changes.
#include "vellodoc/PDFAnnotations.h"

#include "NavigationFixture.h"
#include "vellodoc/EventInterface.h"
#include "vellodoc/PDFRenderer.h"

#include <gtest/gtest.h>

#include "velloria/objectstore/Store.h"

#include <string>
#include <vector>

namespace vellodoc {
namespace {

using testing::OpenedNavigation;
using testing::RendererOf;

// Pages of 612 x 792 (page i is object 3 + i), the `extra` objects after them, then, when given,
// one stream holding `streamDict`.
std::string Document(const std::vector<std::string>& pages, const std::vector<std::string>& extra,
                     const std::string& streamDict = "") {
  mira::testkit::PdfBuilder b;
  const int catalog = testing::AddPages(b, pages, extra);
  if (!streamDict.empty()) b.AddStream(streamDict, "model");
  return b.Build(catalog);
}

velloria::pdf::store::Dictionary ObjectAt(OpenedNavigation& opened, int32_t number) {
  return opened.doc->store()->ResolveReference({number, 0}).AsDictionary();
}

std::string Rendition(const std::string& renditionExtra) {
  // The clip's file is the model stream (object 13): a type no provider serves, so no view.
  return "<< /S /Rendition /R << /S /MR " + renditionExtra +
         " /C << /S /MCD /CT (application/pdf) /D << /EF << /F 13 0 R >> >> >> >> >>";
}

TEST(PDFAnnotationsTest, RectanglesFollowThePageRotation) {
  OpenedNavigation opened(Document({""}, {"<< /Subtype /Screen /Rect [300 400 100 200] >>"}));
  const auto annotation = ObjectAt(opened, 4);
  struct Row {
    int rotation;
    std::array<float, 4> box, expected;
  };
  const Row rows[] = {
      {0, {0, 0, 612, 792}, {100, 392, 300, 592}},
      {90, {0, 0, 612, 792}, {200, 100, 400, 300}},
      {180, {0, 0, 612, 792}, {312, 200, 512, 400}},
      {270, {0, 0, 612, 792}, {392, 312, 592, 512}},
      {0, {50, 100, 612, 792}, {50, 392, 250, 592}},
      {45, {0, 0, 612, 792}, {100, 200, 300, 400}},
  };
  for (const Row& row : rows) EXPECT_EQ(rotatedAnnotationRect(row.rotation, annotation, row.box), row.expected) << row.rotation;
}

TEST(PDFAnnotationsTest, PlayFlagsOfRenditions) {
  struct Row {
    const char* rendition;
    int32_t flags;
  };
  const Row rows[] = {
      {"<< >>", 3},
      {"<< /P << /BE << /RC 0 >> >> >>", 7},
      {"<< /P << /BE << /RC 0 /A false >> >> >>", 4},
      {"<< /P << /BE << /RC 2 /A false >> >> >>", 0},
      {"<< /P << /MH << /RC 0 >> >> >>", 7},
      {"<< /P << /BE << /RC 1 >> /MH << /RC 0 >> >> >>", 3},
      {"<< /SP << /BE << /O 0 >> >> >>", 19},
      {"<< /SP << /MH << /O 0.5 >> >> >>", 3},
  };
  for (const Row& row : rows) {
    OpenedNavigation opened(Document({""}, {row.rendition}));
    EXPECT_EQ(renditionPlayFlags(ObjectAt(opened, 4)), row.flags) << row.rendition;
  }
}

TEST(PDFAnnotationsTest, ListHoldsRenditionsAndModelsNewestFirst) {
  // Page 0 (object 3): objects 5.. are its annotations; page 1 (object 4) has none.
  OpenedNavigation opened(Document(
      {"/Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R]", ""},
      {"<< /Subtype /Screen /Rect [0 0 100 100] /A " + Rendition("") + " /AA << /PV " + Rendition("") + " >> >>",
       "<< /Subtype /Screen /Rect [0 0 100 100] /AA << /D " + Rendition("") + " /PV " +
           Rendition("/P << /BE << /RC 0 >> >>") + " >> >>",
       // No /Rect: reported and skipped, the annotations after it still listed.
       "<< /Subtype /Screen /A " + Rendition("") + " >>",
       "<< /Subtype /3D /Rect [10 10 50 50] /3DD 13 0 R >>",
       "<< /Subtype /3D /Rect [10 10 50 50] /3DD << /Subtype /Other >> >>",
       "<< /Subtype /Screen /Rect [0 0 100 100] /A << /S /URI /URI (x) >> >>",
       "<< /Subtype /Screen /Rect [0 0 100 100] /AA << /D " + Rendition("") + " >> >>",
       "<< /Subtype /Text /Rect [0 0 10 10] >>"},
      "/Subtype /U3D"));
  RendererOf r(opened);
  const auto& list = r->annotations();
  // Newest first: the /D trigger (index 3), the U3D model (2), the /PV trigger (1), the /A action (0).
  ASSERT_EQ(list.size(), 4u);
  struct Row {
    int32_t index;
    int32_t mode;   // -1 for a 3D annotation
    int32_t flags;
  };
  const Row rows[] = {{3, kActivateOnPointer, 3}, {2, -1, 0}, {1, kActivateAtOnce, 7}, {0, kActivateOnFocus, 3}};
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i]->index(), rows[i].index);
    EXPECT_EQ(list[i]->page(), 0);
    if (rows[i].mode < 0) {
      auto* model = dynamic_cast<DirectAnnotation*>(list[i].get());
      ASSERT_TRUE(model);
      EXPECT_EQ(model->mimeType(), "application/vnd.talvo.u3d");
    } else {
      auto* clip = dynamic_cast<MMAnnotation*>(list[i].get());
      ASSERT_TRUE(clip);
      EXPECT_EQ(clip->activationMode(), rows[i].mode);
      EXPECT_EQ(clip->playFlags(), rows[i].flags);
    }
  }
  EXPECT_EQ(list[1]->rect(), (std::array<float, 4>{10, 742, 50, 782}));
  EXPECT_TRUE(opened.hostSaw("PDFRenderer::updateAnnotationList"));

  // The pointer inside the model's rectangle is the annotation's: it stops there.
  zqdoc::Matrix identity;
  r->setNavigationMatrix(identity);
  EXPECT_TRUE(r->dispatchPointerToAnnotations(30, 760, nullptr));
  EXPECT_TRUE(r->dispatchPointerToAnnotations(80, 700, nullptr));  // the renditions, shown at [0 692 100 792]
  EXPECT_FALSE(r->dispatchPointerToAnnotations(300, 300, nullptr));

  // A page change replaces the list.
  r->nextPage();
  EXPECT_TRUE(r->annotations().empty());
  r->previousPage();
  EXPECT_EQ(r->annotations().size(), 4u);
}

}  // namespace
}  // namespace vellodoc
