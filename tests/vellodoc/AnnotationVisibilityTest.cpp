// Which annotations draw, and which meet a page area.
#include "vellodoc/AnnotationVisibility.h"

#include "velloria/io/DataStore.h"
#include "velloria/objectstore/ObjectParser.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"

#include "testkit/PdfBuilder.h"

#include <gtest/gtest.h>

#include <string>

namespace vellodoc {
namespace {

using velloria::pdf::store::Dictionary;

// Checks two predicates on annotation dictionaries: whether an annotation draws at all, and
// whether it meets a queried rectangle. Most cases are literals that go through Parse and have no
// store behind them, so they can only hold direct values or references that need no resolving. The
// one case with a real appearance stream builds a small PDF in memory and resolves the annotation
// from its store. The overlap test relies on the first predicate too, since an annotation that
// does not draw meets nothing.
Dictionary Parse(const std::string& text) {
  return velloria::pdf::store::ParseStandaloneValue({reinterpret_cast<const uint8_t*>(text.data()), text.size()})
      .AsDictionary();
}

TEST(AnnotationVisibilityTest, DrawableByFlagsRepliesAndAppearances) {
  // /F is a bit field: 2 is Hidden and 32 is NoView, which both suppress drawing, while 4 is Print
  // and does not. /IRT without /RT counts as a reply, the same as /RT /R, and only /Group still
  // draws. With appearance states, an /AS that names no entry of /N hides the widget, but a
  // missing /AS does not.
  const struct {
    const char* annotation;
    bool drawable;
  } cases[] = {
      {"<< /Subtype /Highlight >>", true},
      {"<< /Subtype /Text >>", true},
      {"<< /Subtype /Square >>", false},  // no appearance, not one of the four
      {"<< /Subtype /Highlight /F 2 >>", false},
      {"<< /Subtype /Highlight /F 32 >>", false},
      {"<< /Subtype /Highlight /F 4 >>", true},
      {"<< /Subtype /Text /IRT 5 0 R >>", false},
      {"<< /Subtype /Text /IRT 5 0 R /RT /R >>", false},
      {"<< /Subtype /Text /IRT 5 0 R /RT /Group >>", true},
      {"<< /Subtype /Square /AP << >> >>", false},
      {"<< /Subtype /Widget /AP << /N << /On 1 /Off 2 >> >> /AS /On >>", true},
      {"<< /Subtype /Widget /AP << /N << /On 1 >> >> /AS /Maybe >>", false},
      {"<< /Subtype /Widget /AP << /N << /On 1 >> >> >>", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isAnnotationDrawable(Parse(c.annotation)), c.drawable) << c.annotation;

  // An appearance stream draws: it needs a store to resolve.
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  mira::testkit::PdfBuilder b;
  const int catalog = b.Add("<< /Type /Catalog >>");
  // Becomes object 2, which the annotation below names literally as 2 0 R, so the order of these
  // calls matters.
  b.AddStream("/Subtype /Form /BBox [0 0 1 1]", "");
  const int annot = b.Add("<< /Subtype /Square /AP << /N 2 0 R >> >>");
  velloria::pdf::store::Store s(velloria::data_io::MakeMemoryStore(b.Build(catalog)));
  EXPECT_TRUE(isAnnotationDrawable(s.ResolveReference({annot, 0}).AsDictionary()));
}

TEST(AnnotationVisibilityTest, OverlapIsStrictOnEverySide) {
  const Dictionary a = Parse("<< /Subtype /Highlight /Rect [10 10 20 20] >>");
  const struct {
    float rect[4];
    bool meets;
  } cases[] = {
      {{0, 0, 15, 15}, true},   {{20, 0, 30, 30}, false},  // touching the right edge only
      {{0, 20, 30, 30}, false}, {{12, 12, 12, 18}, false},  // an empty query
      {{0, 0, 100, 100}, true},
  };
  // The second case spans x 20 to 30 and the annotation ends at x 20: they share an edge but no
  // area, so they do not meet.
  for (const auto& c : cases) EXPECT_EQ(annotationOverlaps(a, c.rect), c.meets) << c.rect[0] << "," << c.rect[1];
  // A missing /Rect and one of zero width meet nothing, even a query that covers the whole area.
  EXPECT_FALSE(annotationOverlaps(Parse("<< /Subtype /Highlight >>"), {0, 0, 100, 100}));
  EXPECT_FALSE(annotationOverlaps(Parse("<< /Subtype /Highlight /Rect [20 20 20 30] >>"), {0, 0, 100, 100}));
  // The rectangle is normalised before testing.
  EXPECT_TRUE(annotationOverlaps(Parse("<< /Subtype /Highlight /Rect [20 20 10 10] >>"), {0, 0, 15, 15}));
  // The rectangles do overlap here; the answer is false because a Square without an appearance is
  // not drawable.
  EXPECT_FALSE(annotationOverlaps(Parse("<< /Subtype /Square /Rect [10 10 20 20] >>"), {0, 0, 15, 15}));
}

}  // namespace
}  // namespace vellodoc
