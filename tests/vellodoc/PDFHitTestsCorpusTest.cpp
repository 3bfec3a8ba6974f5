// The renderer's hit tests on the corpus, with `qpdf --json` as the oracle of what each page's
// /Annots holds: at the centre of every annotation rectangle the link test answers the first link
// whose rectangle (widened by five view points) holds the point, with that rectangle as bounds and
// its target; the pointer's cursor there is a link's; a widget's centre finds a field whose bounds
// are that widget's rectangle; a text note's centre finds a text note.
#include "OpenedDocument.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/CommentInterface.h"
#include "vellodoc/EventInterface.h"
#include "vellodoc/PDFAnnotations.h"
#include "vellodoc/PDFDest.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFProvider.h"
#include "vellodoc/PDFRenderer.h"
#include "zq/FileOperations.h"

#include "testkit/Corpus.h"
#include "testkit/Process.h"
#include "testkit/QpdfJson.h"
#include "testkit/QpdfRect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;
using mira::testkit::QpdfDocument;

using CorpusDocument = testing::RenderedCorpusDocument;

using Box = std::array<double, 4>;

// The annotation's /Rect normalised; nullopt when it is no array of four numbers.
std::optional<Box> RectOf(const QpdfDocument& q, const nlohmann::json& annot) {
  return mira::testkit::QpdfRect(q, q.Get(annot, "/Rect"));
}

bool Holds(const Box& b, double x, double y, double tolerance) {
  return b[0] - tolerance <= x && x <= b[2] + tolerance && b[1] - tolerance <= y && y <= b[3] + tolerance;
}

struct Annot {
  Box rect;
  std::string subtype;
  int target = -1;   // the page a GoTo link leads to
  bool uri = false;  // a URI link
  bool reply = false;
  bool noRotate = false;  // /F NoRotate
};

std::vector<Annot> AnnotsOf(const QpdfDocument& q, int page) {
  std::vector<Annot> out;
  const nlohmann::json& annots = q.Get(q.Page(page), "/Annots");
  if (!annots.is_array()) return out;
  for (const auto& entry : annots) {
    const nlohmann::json& annot = q.Resolve(entry);
    if (!annot.is_object()) continue;
    const std::optional<Box> rect = RectOf(q, annot);
    if (!rect) continue;
    Annot a;
    a.rect = *rect;
    const nlohmann::json& subtype = q.Get(annot, "/Subtype");
    a.subtype = subtype.is_string() ? subtype.get<std::string>() : "";
    if (!q.Get(annot, "/Dest").is_null()) {
      a.target = q.DestinationPage(annot["/Dest"]);
    } else if (const nlohmann::json& action = q.Get(annot, "/A"); action.is_object()) {
      if (q.Get(action, "/S") == "/GoTo") a.target = q.DestinationPage(q.Get(action, "/D"));
      if (q.Get(action, "/S") == "/URI") a.uri = q.Get(action, "/URI").is_string();
    }
    a.reply = !q.Get(annot, "/IRT").is_null();
    const nlohmann::json& flags = q.Get(annot, "/F");
    a.noRotate = flags.is_number_integer() && (flags.get<int64_t>() & 16) != 0;
    out.push_back(a);
  }
  return out;
}

bool IsLink(const Annot& a) { return a.target >= 0 || a.uri; }

TEST(PDFHitTestsCorpusTest, AnnotationCentresFindTheirLinksFieldsAndNotes) {
  if (Corpus().empty()) GTEST_SKIP() << "no corpus";
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed";
  startHeadlessHost();
  int links = 0, fields = 0, notes = 0;
  for (const CorpusFile& f : Corpus()) {
    if (!mira::testkit::InSweep(f) || !f.facts.contains("annotation_subtypes") || f.facts["annotation_subtypes"].empty())
      continue;
    SCOPED_TRACE(f.rel);
    const std::optional<QpdfDocument> q = QpdfDocument::Load(f);
    if (!q) continue;
    CorpusDocument d(f);
    if (!d.renderer) continue;
    const int32_t n = d.doc->getIntPageCount();
    if (n != q->pageCount()) continue;
    const bool xfa = d.doc->isXFAForm(nullptr);
    PDFRenderer& r = *d.renderer;
    for (int32_t page = 0; page < n && page < 1000; ++page) {
      const std::vector<Annot> annots = AnnotsOf(*q, page);
      // Every centre walks the page's links: pages of a few hundred annotations show the point,
      // the rest would only make the run quadratic.
      if (annots.empty() || annots.size() > 300) continue;
      SCOPED_TRACE(page + 1);
      r.setAndCheckCurrentPage(page);
      const FloatMatrix m = r.getPageToDeviceMatrix(page, page, r.navigationMatrix(), nullptr, true);
      double bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
      int rotation = 0;
      r.getPageGeometry(nullptr, nullptr, page, &bx0, &by0, &bx1, &by1, &rotation);
      for (const Annot& a : annots) {
        const double x = (a.rect[0] + a.rect[2]) / 2, y = (a.rect[1] + a.rect[3]) / 2;
        zq::DocPoint point;
        point.x = x;
        point.y = y;
        point.page = page;

        // Links, at zoom 1.
        const Annot* expected = nullptr;
        for (const Annot& other : annots)
          if (IsLink(other) && Holds(other.rect, x, y, 5.0)) {
            expected = &other;
            break;
          }
        vqt::Dict result(4);
        const std::shared_ptr<PDFDest> found = r.hitTestForPDFLinks(point, 1.0, result);
        if (!expected) {
          EXPECT_FALSE(found) << "no link expected at " << x << " " << y;
        } else {
          ASSERT_TRUE(found) << "link expected at " << x << " " << y;
          const vqt::Dict bounds = vqt::Dict::cast(result.get(vqt::Value::fromInt(0)));
          ASSERT_FALSE(bounds.isNull());
          const float got[4] = {bounds.get(vqt::Value::fromInt(zqdoc::kPropLeft)).toFloat(),
                                bounds.get(vqt::Value::fromInt(zqdoc::kPropBottom)).toFloat(),
                                bounds.get(vqt::Value::fromInt(zqdoc::kPropRight)).toFloat(),
                                bounds.get(vqt::Value::fromInt(zqdoc::kPropTop)).toFloat()};
          for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], static_cast<float>(expected->rect[i]));
          EXPECT_EQ(result.get(vqt::Value::fromInt(2)).toInt(), page);
          if (expected->uri) {
            EXPECT_EQ(found->type, PDFDest::kURI);
            EXPECT_FALSE(vqt::String::cast(result.get(vqt::Value::fromInt(1))).isNull());
          } else {
            EXPECT_EQ(found->page, expected->target);
          }
          const double dx = m.a * x + m.c * y + m.e, dy = m.b * x + m.d * y + m.f;
          EXPECT_EQ(r.getCursorAtPoint(page, dx, dy), 4);
          ++links;
        }

        // Widgets: the first widget of /Annots that holds the point, exactly.
        if (a.subtype == "/Widget" && !xfa) {
          const Annot* widget = nullptr;
          for (const Annot& other : annots)
            if (other.subtype == "/Widget" && Holds(other.rect, x, y, 0)) {
              widget = &other;
              break;
            }
          const std::shared_ptr<zqdoc::Field> field = r.hitTest(point, 0, nullptr);
          ASSERT_TRUE(field && widget);
          const FieldBounds b = r.getFieldBounds(field);
          EXPECT_FLOAT_EQ(static_cast<float>(b.x0), static_cast<float>(widget->rect[0]));
          EXPECT_FLOAT_EQ(static_cast<float>(b.y0), static_cast<float>(widget->rect[1]));
          EXPECT_FLOAT_EQ(static_cast<float>(b.x1), static_cast<float>(widget->rect[2]));
          EXPECT_FLOAT_EQ(static_cast<float>(b.y1), static_cast<float>(widget->rect[3]));
          EXPECT_EQ(b.page, page);
          ++fields;
        }

        // Text notes that reply to nothing win wherever they lie. A NoRotate note on a turned page
        // stands upright about its upper-left corner (left, top), where it is drawn: it is tested at
        // the centre of that box.
        if (a.subtype == "/Text" && !a.reply) {
          vqt::Dict properties(8);
          zq::DocPoint shown = point;
          const double w = a.rect[2] - a.rect[0], h = a.rect[3] - a.rect[1];
          if (a.noRotate && rotation == 90) shown.x = a.rect[0] + h / 2, shown.y = a.rect[3] + w / 2;
          if (a.noRotate && rotation == 180) shown.x = a.rect[0] - w / 2, shown.y = a.rect[3] + h / 2;
          if (a.noRotate && rotation == 270) shown.x = a.rect[0] - h / 2, shown.y = a.rect[3] - w / 2;
          zqdoc::Comment* c = r.hitTestForComments(shown, 1.0, properties);
          ASSERT_TRUE(c);
          EXPECT_EQ(c->getSubtype(), zqdoc::kCommentText);
          ++notes;
        }
      }
    }
  }
  std::printf("links %d, fields %d, notes %d\n", links, fields, notes);
  EXPECT_GT(links, 0);
  EXPECT_GT(fields, 0);
}

// The multimedia sample: its Screen renditions are listed, the page paints with nested content
// asked for, and pointer moves, drags and releases over every annotation are taken.
TEST(PDFHitTestsCorpusTest, MultimediaAnnotationsTakeThePointer) {
  const auto file = std::find_if(Corpus().begin(), Corpus().end(),
                                 [](const CorpusFile& f) { return f.rel == "pdfjs/multimedia_annotations.pdf"; });
  if (file == Corpus().end()) GTEST_SKIP() << "no corpus";
  startHeadlessHost();
  CorpusDocument d(*file);
  ASSERT_TRUE(d.renderer);
  PDFRenderer& r = *d.renderer;
  EXPECT_EQ(r.annotations().size(), 2u);
  HeadlessSurface surface(514, 612, 792);
  r.paint(0, 0, 612, 792, &surface, zqdoc::kPaintPage | zqdoc::kPaintOverlay | zqdoc::kPaintNested);
  struct Pointer final : zqdoc::Event {
    Pointer(int type, int x, int y) : type_(type), x_(x), y_(y) {}
    int getKind() override { return zqdoc::kPointerEvent; }
    int getType() override { return type_; }
    void setFlag() override {}
    uint32_t getState() override { return type_ == zqdoc::kPointerDragged ? zqdoc::kPointerButtonHeld : 0; }
    int getX() override { return x_; }
    int getY() override { return y_; }
    int type_, x_, y_;
  };
  int taken = 0;
  for (const auto& a : r.annotations()) {
    const int x = static_cast<int>((a->rect()[0] + a->rect()[2]) / 2), y = static_cast<int>((a->rect()[1] + a->rect()[3]) / 2);
    EXPECT_TRUE(r.dispatchPointerToAnnotations(x, y, nullptr));
    // Type 1 activates the renditions (their /A actions); their sound and video have no view.
    for (int type : {zqdoc::kPointerMoved, 1, zqdoc::kPointerDragged, zqdoc::kPointerReleased}) {
      Pointer event(type, x, y);
      r.handleEvent(&event);
    }
    ++taken;
  }
  for (const auto& a : r.annotations()) EXPECT_EQ(a->external(), nullptr);
  r.paint(0, 0, 612, 792, &surface, zqdoc::kPaintPage | zqdoc::kPaintNested);
  EXPECT_EQ(r.currentPage(), 0);
  EXPECT_EQ(taken, 2);
}

}  // namespace
}  // namespace vellodoc
