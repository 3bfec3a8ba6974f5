// Generated comment appearances on small documents built here: the writer's operators, numbers,
// names and strings (read back through the object parser), boxes and forms; cubic fitting of ink
// strokes; highlight, underline, strike-out and ink comments made, drawn, saved and rendered.
#include "CommentValues.h"
#include "OpenedDocument.h"
#include "vellodoc/AppearanceWriter.h"
#include "vellodoc/CurveFitting.h"
#include "vellodoc/FlattenPage.h"
#include "vellodoc/HeadlessHost.h"
#include "vellodoc/PDFCommentManager.h"
#include "vellodoc/PDFDocument.h"
#include "vellodoc/PDFMarkupComments.h"
#include "velloria/objectstore/Array.h"
#include "velloria/objectstore/Dictionary.h"
#include "velloria/objectstore/IndirectObject.h"
#include "velloria/objectstore/PageTree.h"
#include "velloria/objectstore/StreamData.h"
#include "velloria/objectstore/Store.h"
#include "velloria/runtime/ApplicationContext.h"
#include "velloria/runtime/ContextLock.h"
#include "zq/Dict.h"
#include "zq/FileOperations.h"
#include "zq/String.h"
#include "zq/Vector.h"

#include "testkit/PdfBuilder.h"
#include "testkit/Process.h"
#include "testkit/ScratchDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace vellodoc {
namespace {

using mira::testkit::PdfBuilder;
using velloria::pdf::store::Array;
using velloria::pdf::store::Dictionary;
using velloria::pdf::store::Object;
using velloria::pdf::store::Reference;
namespace fs = std::filesystem;

using testing::K;
using testing::Numbers;

// One page with a highlight of two quads (first listed lower-left corner first) and no
// appearance, an ink without /C, and an ink of one repeated point.
std::string MarkupFile(const std::string& extraPageEntries = "") {
  PdfBuilder b;
  const int catalog = b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + extraPageEntries + " /Annots [4 0 R 5 0 R 6 0 R] >>");
  b.Add("<< /Type /Annot /Subtype /Highlight /Rect [0 0 1 1] /C [1 1 0] "
        "/QuadPoints [20 150 120 150 20 130 120 130 20 110 120 110 20 90 120 90] >>");
  b.Add("<< /Type /Annot /Subtype /Ink /Rect [10 10 20 20] /InkList [[10 10 20 20]] >>");
  b.Add("<< /Type /Annot /Subtype /Ink /Rect [0 0 0 0] /C [0 0 1] /BS << /W 4 >> /InkList [[50 50 50 50 50 50]] >>");
  return b.Build(catalog);
}

struct Opened : testing::OpenedBytes {
  explicit Opened(const std::string& bytes, const char* name = "m.pdf") : OpenedBytes(bytes, name) {}
  PDFComment& at(size_t i) {
    doc->commentManager()->populatePDFCommentListFromDocument(0);
    return dynamic_cast<PDFComment&>(*doc->commentManager()->commentsOfPage(0).at(i));
  }
};

std::string StreamText(const Dictionary& stream) {
  const std::vector<uint8_t> data = velloria::pdf::store::ReadStreamData(stream, 1 << 20);
  return std::string(data.begin(), data.end());
}

Dictionary Normal(PDFComment& c) { return c.dictionary().GetRequiredDictionary("AP").GetRequiredDictionary("N"); }

TEST(AppearanceWriterTest, NumbersNeverUseExponents) {
  const struct {
    double value;
    const char* text;
  } cases[] = {{0.5, "0.5"},         {100, "100"},          {1234.5678, "1234.5677"}, {1234567, "1234567"},
               {0.00001, "0.00001"}, {-0.0, "0"},           {-2.25, "-2.25"},         {1e-30, "0.000000000000000000000000000001"},
               {3e9, "3000000000"}};
  for (const auto& c : cases) EXPECT_EQ(formatContentNumber(c.value), c.text) << c.value;
}

TEST(AppearanceWriterTest, OperatorsLeaveOutWhatChangesNothing) {
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  AppearanceWriter w;
  AppearanceColor gray{AppearanceColor::kRGB, {0.5f, 0.5f, 0.5f, 0}};
  writeFillColor(w, gray);
  writeFillColor(w, gray);
  writeStrokeColor(w, AppearanceColor{AppearanceColor::kCMYK, {0, 0, 0, 0}});
  writeLineWidth(w, 1);  // the initial width
  writeLineCap(w, 1);
  writeLineCap(w, 1);
  AppearanceDash dash;
  dash.count = 1;
  dash.values[0] = 3;
  writeDash(w, dash);
  writeDash(w, dash);
  writeGraphicsStateParams(w, 0.5f, 0.5f, 0, true);
  writeGraphicsStateParams(w, 0.5f, 0.5f, 0, true);  // unchanged: nothing
  writeGraphicsStateParams(w, -1, -1, 1, false);
  writeGraphicsStateParams(w, 0.25f, -1, 1, false);
  writeTextMove(w, 1, 2);  // outside a text object: nothing
  writeBeginText(w);
  writeTextMove(w, 1, 2);
  writeTextMove(w, 3, 4);
  writeShowText(w, "a(b)\\", false);
  writeEndText(w);
  writeMarkedContent(w, "Tx");
  writeMarkedContent(w, std::nullopt);
  EXPECT_EQ(w.content(),
            "0.5 g\n0 0 0 0 K\n1 J\n[3 ]0 d\n/R0 gs\n/R1 gs\n/R2 gs\nBT\n1 2 Td\n3 4 Td\n(a\\050b\\051\\134) Tj\nET\n"
            "/Tx BMC \nEMC\n");
  EXPECT_EQ(w.textLineX, 4);
  EXPECT_EQ(w.textLineY, 6);
  ASSERT_EQ(w.extGStates.size(), 3u);
  EXPECT_FALSE(w.boundsTouched());

  // Marks roll back the text only.
  w.markContent();
  writeMoveTo(w, 1, 1);
  w.rollBackContent();
  EXPECT_EQ(w.content().find(" m\n"), std::string::npos);
  EXPECT_TRUE(w.boundsTouched());

  // Restoring past the first state is harmless; operators that need a state then fail.
  writeRestoreState(w);
  EXPECT_ANY_THROW(writeLineWidth(w, 2));
}

TEST(AppearanceWriterTest, BoxesGrowByTheStrokeAndFollowTheMatrix) {
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  AppearanceWriter w;
  writeLineWidth(w, 2);
  writeMoveTo(w, 0, 0);
  writeLineTo(w, 10, 0);
  writeStroke(w);
  const auto box = w.finalBox();
  EXPECT_EQ((std::vector<float>{box.x0, box.y0, box.x1, box.y1}), (std::vector<float>{-2, -2, 12, 2}));

  AppearanceWriter m;
  writeSaveState(m);
  const float scale[6] = {2, 0, 0, 2, 5, 5};
  writeMatrix(m, scale);
  writeRectangleXYWH(m, 0, 0, 10, 10);
  writeFill(m);
  writeRestoreState(m);
  const auto b = m.finalBox();
  // The fill adds no stroke margin, but a rectangle's corners count with half the line width.
  EXPECT_EQ((std::vector<float>{b.x0, b.y0, b.x1, b.y1}), (std::vector<float>{4, 4, 26, 26}));
}

// Names and strings written by the writer read back as the bytes given, through the object parser
// of a document built around them.
TEST(AppearanceWriterTest, NamesAndStringsReadBackThroughTheParser) {
  const std::vector<std::string> texts = {"plain", "A B#", "(x)<y>[z]{w}/%", std::string("\x01\x7f\xe9\\\n", 5), ""};
  std::string entries;
  for (size_t i = 0; i < texts.size(); ++i) {
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    AppearanceWriter w;
    writeName(w, "N" + texts[i]);
    writeString(w, texts[i], false);
    writeString(w, texts[i], true);
    entries += "/K" + std::to_string(i) + " [" + w.content() + "]\n";
  }
  PdfBuilder b;
  const int catalog = b.Add("<< /Type /Catalog /Pages 2 0 R /Test 4 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>");
  b.Add("<< " + entries + " >>");
  Opened o(b.Build(catalog));
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  const Object test = o.store().ResolveReference(Reference{4, 0});
  ASSERT_TRUE(test.IsDictionary());
  for (size_t i = 0; i < texts.size(); ++i) {
    const Array a = test.AsDictionary().GetRequiredArray("K" + std::to_string(i));
    ASSERT_EQ(a.Count(), 3u) << i;
    // Names keep the printable bytes only.
    std::string printable = "N";
    for (char c : texts[i]) {
      if (static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7f) printable += c;
    }
    EXPECT_EQ(a.Get(0).NameValue(), printable) << i;
    EXPECT_EQ(a.Get(1).StringValue(), texts[i]) << i;
    EXPECT_EQ(a.Get(2).StringValue(), texts[i]) << i;
  }
}

TEST(AppearanceWriterTest, FormsCarryBoxMatrixResourcesAndCompressLongStreams) {
  Opened o(MarkupFile());
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  for (const size_t length : {256u, 257u}) {
    AppearanceWriter w;
    writeMoveTo(w, 0, 0);
    w.put(std::string(length - w.content().size(), '\n'));
    const Object form = o.store().ResolveReference(w.finishFormXObject(o.store(), 0));
    EXPECT_EQ(form.AsDictionary().Has("Filter"), length > 256) << length;
  }
  // Wrapping with nothing to change gives the form back; the multiplied wrapping makes two forms
  // whose graphics states are plain dictionaries numbered by the store.
  AppearanceWriter w;
  writeFillColor(w, AppearanceColor{AppearanceColor::kRGB, {1, 1, 0, 0}});
  writeRectangle(w, 10, 20, 30, 40);
  writeFill(w);
  const Reference inner = w.finishFormXObject(o.store(), 0);
  const Dictionary innerForm = o.store().ResolveReference(inner).AsDictionary();
  EXPECT_EQ(Numbers(innerForm.Get("Matrix")), (std::vector<float>{1, 0, 0, 1, -9.5f, -19.5f}));
  EXPECT_EQ(wrapFormInTransparencyGroup(o.store(), inner, 1, 0), inner);
  const Reference outer = wrapFormInTransparencyGroup(o.store(), inner, 0.5f, 1);
  const Dictionary outerForm = o.store().ResolveReference(outer).AsDictionary();
  EXPECT_EQ(StreamText(outerForm), "/R0 gs\n/R1 gs\n/MWFOForm Do\n");
  const Dictionary gs = outerForm.GetRequiredDictionary("Resources").GetRequiredDictionary("ExtGState");
  const Dictionary r0 = gs.GetRequiredDictionary("R0"), r1 = gs.GetRequiredDictionary("R1");
  EXPECT_FALSE(r0.IsStream());
  EXPECT_EQ(r0.GetNumber("ca", 0), 0.5f);
  EXPECT_EQ(r1.GetRequiredName("BM").bytes(), "Multiply");
  EXPECT_FALSE(r1.Has("CA"));
  const Dictionary middle = outerForm.GetRequiredDictionary("Resources").GetRequiredDictionary("XObject").GetRequiredDictionary("MWFOForm");
  EXPECT_EQ(middle.GetRequiredDictionary("Group").GetRequiredName("S").bytes(), "Transparency");
  EXPECT_EQ(Numbers(outerForm.Get("BBox")), (std::vector<float>{0, 0, 21, 21}));
}

// --- Curve fitting ---

FitPoint At(const FitPoint* b, double t) {
  const double mt = 1 - t;
  return {mt * mt * mt * b[0].x + 3 * mt * mt * t * b[1].x + 3 * mt * t * t * b[2].x + t * t * t * b[3].x,
          mt * mt * mt * b[0].y + 3 * mt * mt * t * b[1].y + 3 * mt * t * t * b[2].y + t * t * t * b[3].y};
}

// The largest distance from an input point to the nearest point of the fitted curves.
double WorstDistance(const std::vector<FitPoint>& points, const std::vector<FitPoint>& curves) {
  double worst = 0;
  for (const FitPoint& p : points) {
    double best = INFINITY;
    for (size_t s = 0; s + 3 < curves.size(); s += 4)
      for (int k = 0; k <= 400; ++k) {
        const FitPoint q = At(&curves[s], k / 400.0);
        best = std::min(best, std::hypot(q.x - p.x, q.y - p.y));
      }
    worst = std::max(worst, best);
  }
  return worst;
}

TEST(CurveFittingTest, EdgeCases) {
  std::vector<FitPoint> out;
  // Two points: one segment with its controls on the chord at a third of its length.
  EXPECT_EQ(fitBezierCurves({{0, 0}, {9, 0}}, 1, out), 4u);
  EXPECT_EQ(out[1].x, 3);
  EXPECT_EQ(out[2].x, 6);
  // Fewer than two points: nothing.
  out.clear();
  EXPECT_EQ(fitBezierCurves({{1, 1}}, 1, out), 0u);
  EXPECT_EQ(fitBezierCurves({}, 1, out), 0u);

  const struct {
    const char* name;
    std::vector<FitPoint> points;
    size_t segments;  // 0: any number
  } cases[] = {
      {"straight line", {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}, 1},
      {"returns to its start", {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}, 0},
      {"sharp corner", {{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}}, 0},
      {"reversal", {{0, 0}, {10, 0}, {20, 0}, {10, 0}, {0, 0}}, 0},
      {"far apart", {{-1e6, -1e6}, {1e6, 1e6}, {-1e6, 1e6}}, 0},
      {"tiny steps", {{0, 0}, {1e-6, 0}, {2e-6, 1e-6}, {3e-6, 0}}, 0},
  };
  for (const auto& c : cases) {
    out.clear();
    const size_t n = fitBezierCurves(c.points, 1, out);
    ASSERT_GT(n, 0u) << c.name;
    EXPECT_EQ(n % 4, 0u) << c.name;
    if (c.segments) {
      EXPECT_EQ(n / 4, c.segments) << c.name;
    }
    EXPECT_EQ(out.front().x, c.points.front().x) << c.name;
    EXPECT_EQ(out.back().y, c.points.back().y) << c.name;
    for (const FitPoint& p : out) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << c.name;
    for (size_t s = 4; s < out.size(); s += 4) EXPECT_EQ(out[s].x, out[s - 1].x) << c.name;  // joined
    EXPECT_LE(WorstDistance(c.points, out), 1.0) << c.name;
  }
}

// Pen strokes (a signature-like scribble sampled unevenly, with jitter) stay within the tolerance
// of every sample; random clouds finish with finite curves.
TEST(CurveFittingTest, StrokesStayWithinToleranceAndRandomPointsStayFinite) {
  std::mt19937 rng(55);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3), step(0.02, 0.12);
  for (int stroke = 0; stroke < 20; ++stroke) {
    std::vector<FitPoint> points;
    double t = 0;
    while (points.size() < 300) {
      t += step(rng);
      points.push_back({100 + 40 * std::cos(t * (1 + stroke % 3)) + 10 * t + jitter(rng), 100 + 30 * std::sin(2 * t) + jitter(rng)});
    }
    std::vector<FitPoint> out;
    ASSERT_GT(fitBezierCurves(points, 1, out), 0u);
    EXPECT_LE(WorstDistance(points, out), 1.0) << stroke;
  }
  std::uniform_real_distribution<double> any(-1e5, 1e5);
  for (int round = 0; round < 200; ++round) {
    std::vector<FitPoint> points;
    const size_t n = 2 + rng() % 60;
    for (size_t i = 0; i < n; ++i) {
      const FitPoint p = rng() % 4 == 0 && !points.empty() ? FitPoint{points.back().x + 1e-9, points.back().y} : FitPoint{any(rng), any(rng)};
      points.push_back(p);
    }
    std::vector<FitPoint> out;
    fitBezierCurves(points, 1, out);
    for (const FitPoint& p : out) ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << round;
  }
}

// --- Comments ---

TEST(MarkupAppearanceTest, ExistingCommentsRegenerate) {
  Opened o(MarkupFile());
  vqt::Dict none(1);
  PDFComment& highlight = o.at(0);
  highlight.generateAppearance(none);
  PDFComment& inkWithoutColor = o.at(1);
  inkWithoutColor.generateAppearance(none);
  PDFComment& dot = o.at(2);
  dot.generateAppearance(none);
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  // The highlight: the outer form multiplies; the inner one fills both quads, whichever corner
  // order, with curved ends, and /Rect covers them.
  const Dictionary outer = Normal(highlight);
  EXPECT_EQ(StreamText(outer), "/R0 gs\n/MWFOForm Do\n");
  const Dictionary inner = outer.GetRequiredDictionary("Resources").GetRequiredDictionary("XObject")
                               .GetRequiredDictionary("MWFOForm").GetRequiredDictionary("Resources")
                               .GetRequiredDictionary("XObject").GetRequiredDictionary("Form");
  const std::string text = StreamText(inner);
  EXPECT_EQ(text.rfind("1 1 0 rg\n1.25 w\n20 130 m\n", 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), 'f'), 2);
  const std::vector<float> rect = Numbers(highlight.dictionary().Get("Rect"));
  ASSERT_EQ(rect.size(), 4u);
  EXPECT_LT(rect[0], 20);
  EXPECT_GT(rect[2], 120);
  EXPECT_LE(rect[1], 90);
  EXPECT_GE(rect[3], 150);
  // No colour: nothing changes.
  EXPECT_FALSE(inkWithoutColor.dictionary().Has("AP"));
  EXPECT_EQ(Numbers(inkWithoutColor.dictionary().Get("Rect")), (std::vector<float>{10, 10, 20, 20}));
  // A resting pen: a round dot of the border width.
  EXPECT_EQ(StreamText(Normal(dot)), "0 0 1 RG\n4 w\n1 J\n50 50 m\n50 50 l\nS\n");
  EXPECT_EQ(Numbers(dot.dictionary().Get("Rect")), (std::vector<float>{46, 46, 54, 54}));
}

TEST(MarkupAppearanceTest, BrokenOrEmptyQuadsLeaveTheAppearance) {
  Opened o(MarkupFile());
  PDFComment& highlight = o.at(0);
  vqt::Dict none(1);
  {
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    highlight.dictionary().GetOrCreateDictionary("AP").SetInteger("Keep", 1);
    Array q = highlight.dictionary().GetRequiredArray("QuadPoints");
    while (q.Count() > 12) q.Remove(q.Count() - 1);
  }
  highlight.generateAppearance(none);
  EXPECT_EQ(o.listedNaming("PDFHighlightComment::generateTextMarkupAppearance"), 1u);
  {
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    EXPECT_FALSE(highlight.dictionary().GetRequiredDictionary("AP").Has("N"));
    EXPECT_EQ(Numbers(highlight.dictionary().Get("Rect")), (std::vector<float>{0, 0, 1, 1}));
  }
  vqt::Dict empty(2);
  empty.set(K(zqdoc::kPropQuadPoints), vqt::Vector(0, 1));
  dynamic_cast<PDFHighlightComment&>(highlight).setQuadPoints(empty, 1);
  highlight.generateAppearance(none);
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  EXPECT_EQ(highlight.dictionary().GetRequiredArray("QuadPoints").Count(), 0u);
  EXPECT_FALSE(highlight.dictionary().GetRequiredDictionary("AP").Has("N"));
  EXPECT_EQ(Numbers(highlight.dictionary().Get("Rect")), (std::vector<float>{0, 0, 1, 1}));
}

TEST(MarkupAppearanceTest, InkMovesAndScalesWithItsRectangle) {
  Opened o(MarkupFile());
  PDFInkComment& ink = dynamic_cast<PDFInkComment&>(o.at(1));
  auto rectProp = [](float l, float b, float r, float t) {
    vqt::Dict props(2), rect(4);
    rect.set(K(zqdoc::kPropLeft), vqt::Value::fromFloat(l));
    rect.set(K(zqdoc::kPropBottom), vqt::Value::fromFloat(b));
    rect.set(K(zqdoc::kPropRight), vqt::Value::fromFloat(r));
    rect.set(K(zqdoc::kPropTop), vqt::Value::fromFloat(t));
    props.set(K(zqdoc::kPropRect), rect);
    return props;
  };
  auto inkList = [&] {
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    return Numbers(ink.dictionary().GetRequiredArray("InkList").Get(0));
  };
  vqt::Dict moved = rectProp(20, 10, 30, 20);
  ink.setRect(moved, 1);
  EXPECT_EQ(inkList(), (std::vector<float>{20, 10, 30, 20}));
  vqt::Dict wider = rectProp(20, 10, 40, 20);
  ink.setRect(wider, 1);
  EXPECT_EQ(inkList(), (std::vector<float>{20, 10, 40, 20}));
  // A flat rectangle has no scale: the ink is only moved.
  PDFInkComment& dot = dynamic_cast<PDFInkComment&>(o.at(2));
  vqt::Dict away = rectProp(100, 100, 110, 110);
  dot.setRect(away, 1);
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  EXPECT_EQ(Numbers(dot.dictionary().GetRequiredArray("InkList").Get(0)), (std::vector<float>{150, 150, 150, 150, 150, 150}));
}

// New comments made through the document, saved as an update, checked by qpdf, opened again, and
// drawn by pdftoppm where they should be.
TEST(MarkupAppearanceTest, NewCommentsSaveReopenAndRender) {
  Opened o(MarkupFile());
  const struct {
    int kind;
    std::vector<float> quads;
  } markups[] = {{zqdoc::kCommentHighlight, {20, 190, 180, 190, 20, 170, 180, 170}},
                 {zqdoc::kCommentUnderline, {20, 60, 180, 60, 20, 46, 180, 46}},
                 {zqdoc::kCommentStrikeOut, {20, 30, 180, 30, 20, 16, 180, 16}}};
  for (const auto& m : markups) {
    vqt::Dict props(8);
    props.set(K(zqdoc::kPropKind), vqt::Value::fromInt(m.kind));
    props.set(K(zqdoc::kPropPage), vqt::Value::fromInt(0));
    vqt::Vector quads(0, 8);
    for (float v : m.quads) quads.append(vqt::Value::fromFloat(v));
    props.set(K(zqdoc::kPropQuadPoints), quads);
    props.set(K(zqdoc::kPropRed), vqt::Value::fromFloat(1));
    props.set(K(zqdoc::kPropGreen), vqt::Value::fromFloat(0));
    props.set(K(zqdoc::kPropBlue), vqt::Value::fromFloat(0));
    ASSERT_NE(o.doc->createComment(props), nullptr) << m.kind;
  }
  vqt::Dict props(8);
  props.set(K(zqdoc::kPropKind), vqt::Value::fromInt(zqdoc::kCommentInk));
  props.set(K(zqdoc::kPropPage), vqt::Value::fromInt(0));
  vqt::Vector paths(0, 1), path(0, 6);
  for (float v : {140.f, 100.f, 160.f, 120.f, 180.f, 100.f}) path.append(vqt::Value::fromFloat(v));
  paths.append(path);
  props.set(K(zqdoc::kPropInkList), paths);
  props.set(K(zqdoc::kPropStrokeWidth), vqt::Value::fromFloat(3));
  props.set(K(zqdoc::kPropFlattenMark), vqt::Value::fromInt(1));
  for (int id : {zqdoc::kPropRed, zqdoc::kPropGreen}) props.set(K(id), vqt::Value::fromFloat(0));
  props.set(K(zqdoc::kPropBlue), vqt::Value::fromFloat(1));
  const auto ink = o.doc->createComment(props);
  ASSERT_NE(ink, nullptr);
  EXPECT_TRUE(dynamic_cast<PDFInkComment&>(*ink).flattenMark());
  // A kind without an appearance writer is not made.
  vqt::Dict freeText(2);
  freeText.set(K(zqdoc::kPropKind), vqt::Value::fromInt(zqdoc::kCommentFreeText));
  EXPECT_EQ(o.doc->createComment(freeText), nullptr);

  const fs::path out = o.dir.path / "out.pdf";
  ASSERT_TRUE(o.doc->saveAsPDF(out.string().c_str()));
  Opened again(mira::testkit::ReadFileBytes(out), "again.pdf");
  again.at(0);
  ASSERT_EQ(again.doc->commentManager()->commentsOfPage(0).size(), 7u);
  {
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    EXPECT_EQ(Numbers(again.at(6).dictionary().GetRequiredArray("InkList").Get(0)),
              (std::vector<float>{140, 100, 160, 120, 180, 100}));
    EXPECT_EQ(StreamText(Normal(again.at(6))).rfind("0 0 1 RG\n3 w\n1 J\n140 100 m\n", 0), 0u);
  }
  if (!mira::testkit::HaveTool("qpdf") || !mira::testkit::HaveTool("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm missing";
  // The reopened copy holds the saved bytes (both documents share one scratch folder name).
  const fs::path saved = again.file;
  const auto check = mira::testkit::RunProcess({"qpdf", "--check", saved.string()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  const auto r = mira::testkit::RunProcess({"pdftoppm", "-r", "72", saved.string(), (again.dir.path / "r").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string ppm = mira::testkit::ReadFileBytes(again.dir.path / "r-1.ppm");
  ASSERT_GE(ppm.size(), 15u + 200 * 200 * 3);
  const size_t header = ppm.size() - 200 * 200 * 3;
  auto pixel = [&](int x, int y) {
    const size_t i = header + (static_cast<size_t>(200 - 1 - y) * 200 + static_cast<size_t>(x)) * 3;
    return std::vector<int>{uint8_t(ppm[i]), uint8_t(ppm[i + 1]), uint8_t(ppm[i + 2])};
  };
  const std::vector<int> red{255, 0, 0}, white{255, 255, 255}, blue{0, 0, 255};
  EXPECT_EQ(pixel(100, 180), red);    // inside the highlight
  EXPECT_EQ(pixel(100, 47), red);     // the underline's lower fifth
  EXPECT_EQ(pixel(100, 56), white);   // above the underline
  EXPECT_EQ(pixel(100, 21), red);     // the strike-out across the middle
  EXPECT_EQ(pixel(100, 28), white);
  EXPECT_EQ(pixel(160, 119), blue);   // on the ink's turning point
  EXPECT_EQ(pixel(160, 100), white);  // under it
}

// --- Hit tests and displayed rectangles ---

// Page 1 (turned by 90) holds a highlight of two quads inside a large /Rect, a NoZoom note and a
// NoRotate note.
std::string HitFile() {
  PdfBuilder b;
  const int catalog = b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 /Rotate 90 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [4 0 R 5 0 R 6 0 R] >>");
  b.Add("<< /Type /Annot /Subtype /Highlight /Rect [0 0 200 200] /C [1 1 0] "
        "/QuadPoints [20 150 120 150 20 130 120 130 20 110 120 110 20 90 120 90] >>");
  b.Add("<< /Type /Annot /Subtype /Text /F 8 /Rect [0 0 20 10] >>");
  b.Add("<< /Type /Annot /Subtype /Text /F 16 /Rect [0 0 20 10] >>");
  return b.Build(catalog);
}

TEST(CommentHitTest, QuadsAreHitWithinFiveScreenPoints) {
  Opened o(HitFile());
  PDFComment& highlight = o.at(0);
  const struct {
    double zoom, x, y;
    bool hit;
  } kCases[] = {
      {1, 70, 140, true},    // inside the first quad
      {1, 70, 100, true},    // inside the second
      {1, 70, 120, false},   // between them, 10 from each
      {1, 16, 140, true},    // 4 left of the quad: within 5 at zoom 1
      {2, 16, 140, false},   // but not within 2.5 at zoom 2
      {1, 70, 154.9, true},  // just within above the first quad
      {1, 70, 155, false},   // the bounds are strict
      {1, 150, 190, false},  // inside /Rect, far from both quads
      {1, 300, 140, false},  // outside /Rect
  };
  for (const auto& c : kCases) {
    zq::DocPoint p;
    p.x = c.x, p.y = c.y, p.page = 0;
    EXPECT_EQ(highlight.hitTest(p, c.zoom), c.hit) << c.zoom << " " << c.x << "," << c.y;
  }
  // Without /QuadPoints nothing is hit, however large /Rect is.
  {
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    highlight.dictionary().Remove("QuadPoints");
  }
  zq::DocPoint p;
  p.x = 70, p.y = 140, p.page = 0;
  EXPECT_FALSE(highlight.hitTest(p, 1));
}

TEST(CommentHitTest, DisplayedRectanglesKeepNoZoomSizeAndNoRotateUpright) {
  Opened o(HitFile());
  using velloria::pdf::store::Rect;
  const Rect r{0, 0, 20, 10};
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  const struct {
    size_t comment;
    float zoom;
    Rect expected;
  } kCases[] = {
      {0, 2, r},                // no flags: as stored
      {1, 2, {0, 5, 10, 10}},   // NoZoom at zoom 2: half the size, the upper-left corner kept
      {1, 0.5f, r},             // NoZoom never grows a comment
      {2, 1, {0, 10, 10, 30}},  // NoRotate on a page turned by 90: upright about (left, top)
  };
  for (const auto& c : kCases) {
    const Rect got = getCommentRectInPageSpace(r, o.at(c.comment), c.zoom);
    EXPECT_EQ(std::vector<float>({got.x0, got.y0, got.x1, got.y1}),
              std::vector<float>({c.expected.x0, c.expected.y0, c.expected.x1, c.expected.y1}))
        << c.comment << " at " << c.zoom;
  }
}

// --- Flattening ---

// Page 1 inherits its resources and has one content stream; its annotations: a square with a
// scaled appearance (BBox 0 0 10 10 shown on Rect 100 100 120 140), a link (with appearance), a
// checkbox whose /AS names a missing state, a Hidden square, a square with a popup, and a square
// whose appearance has a flat box.
std::string FlattenFile() {
  PdfBuilder b;
  const int catalog = b.Add("<< /Type /Catalog /Pages 2 0 R >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /ProcSet [/PDF] /XObject << /CprRpt1 4 0 R >> >> >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        "/Annots [5 0 R 6 0 R 7 0 R 8 0 R 10 0 R 11 0 R 12 0 R] >>");
  b.AddStream("", "0 0 1 rg 0 0 50 50 re f");
  b.Add("<< /Type /Annot /Subtype /Square /Rect [100 100 120 140] /AP << /N 9 0 R >> >>");
  b.Add("<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /AP << /N 9 0 R >> >>");
  b.Add("<< /Type /Annot /Subtype /Widget /Rect [0 0 10 10] /AS /Off /AP << /N << /On 9 0 R >> >> >>");
  b.Add("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /F 2 /AP << /N 9 0 R >> >>");
  b.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "1 0 0 rg 0 0 10 10 re f");
  b.Add("<< /Type /Annot /Subtype /Square /Rect [150 150 160 160] /AP << /N 9 0 R >> /Popup 11 0 R >>");
  b.Add("<< /Type /Annot /Subtype /Popup /Rect [0 0 10 10] /Parent 10 0 R >>");
  b.Add("<< /Type /Annot /Subtype /Square /Rect [0 0 10 10] /AP << /N 13 0 R >> >>");
  b.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 0 10]", "0 g 0 0 10 10 re f");
  return b.Build(catalog);
}

TEST(FlattenPageTest, DrawnAnnotationsBecomeContentWhereViewersShowThem) {
  Opened o(FlattenFile());
  FlattenResult r;
  {
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    r = flattenPage(o.store(), 0, false, o.doc->commentManager());
    EXPECT_EQ(r.drawn, 2);
    EXPECT_EQ(r.kept, 5);  // the popup counts as kept but goes with its square
    Dictionary page = velloria::pdf::document::GetPageDictionary(o.store(), 0);
    // Link, unmatched state, Hidden and the flat one stay; the squares and the popup went.
    EXPECT_EQ(page.GetRequiredArray("Annots").Count(), 4u);
    const Array contents = page.GetRequiredArray("Contents");
    ASSERT_EQ(contents.Count(), 4u);
    EXPECT_EQ(contents.GetDirect(1).ReferenceValue().number, 4);
    EXPECT_EQ(StreamText(contents.Get(0).AsDictionary()), "q\n");
    EXPECT_EQ(StreamText(contents.Get(2).AsDictionary()), "\nQ\n");
    // The inherited resources were copied onto the page; its name is not taken again.
    const Dictionary xobjects = page.GetRequiredDictionary("Resources").GetRequiredDictionary("XObject");
    EXPECT_TRUE(xobjects.Has("CprRpt1"));
    const std::string drawing = StreamText(contents.Get(3).AsDictionary());
    EXPECT_NE(drawing.find("q 2 0 0 4 100 100 cm /CprRpt"), std::string::npos) << drawing;
    EXPECT_NE(drawing.find("q 1 0 0 1 150 150 cm /CprRpt"), std::string::npos) << drawing;
    EXPECT_EQ(drawing.find("CprRpt1 "), std::string::npos) << drawing;
    EXPECT_EQ(std::count(drawing.begin(), drawing.end(), '\n'), 2);
  }
  // A second pass finds nothing more to draw and changes nothing.
  {
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    EXPECT_EQ(flattenPage(o.store(), 0, false, nullptr).drawn, 0);
  }
  const fs::path out = o.dir.path / "flat.pdf";
  ASSERT_TRUE(o.doc->saveAsPDF(out.string().c_str()));
  Opened again(mira::testkit::ReadFileBytes(out), "flat-again.pdf");
  if (!mira::testkit::HaveTool("qpdf") || !mira::testkit::HaveTool("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm missing";
  const auto check = mira::testkit::RunProcess({"qpdf", "--check", again.file.string()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  const auto render = mira::testkit::RunProcess({"pdftoppm", "-r", "72", again.file.string(), (again.dir.path / "f").string()});
  ASSERT_EQ(render.exit_code, 0) << render.err;
  const std::string ppm = mira::testkit::ReadFileBytes(again.dir.path / "f-1.ppm");
  ASSERT_GE(ppm.size(), 200u * 200 * 3);
  const size_t header = ppm.size() - 200 * 200 * 3;
  auto red = [&](int x, int y) {
    const size_t i = header + (static_cast<size_t>(200 - 1 - y) * 200 + static_cast<size_t>(x)) * 3;
    return uint8_t(ppm[i]) == 255 && uint8_t(ppm[i + 1]) == 0 && uint8_t(ppm[i + 2]) == 0;
  };
  EXPECT_TRUE(red(110, 138));   // the whole rectangle is covered
  EXPECT_TRUE(red(101, 101));
  EXPECT_FALSE(red(110, 142));  // nothing above it
  EXPECT_TRUE(red(155, 155));
}

TEST(FlattenPageTest, TheDocumentFlattensInPlaceOnce) {
  Opened o(FlattenFile());
  EXPECT_TRUE(o.doc->flattenPDFInPlace(0));
  EXPECT_FALSE(o.doc->flattenPDFInPlace(0));  // nothing left to draw
  EXPECT_TRUE(o.doc->isModified());
}

// A flattened copy carries the document's unsaved edits and draws what the flattening in place
// draws; the open document, its comments and its file stay as they were.
TEST(FlattenPageTest, AFlattenedCopyLeavesTheOpenDocumentAndItsFile) {
  Opened o(FlattenFile());
  const std::string before = mira::testkit::ReadFileBytes(o.file);
  o.doc->commentManager()->populatePDFCommentListFromDocument(0);
  const size_t comments = o.doc->commentManager()->commentsOfPage(0).size();
  {
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    // An unsaved edit of the link, which stays on the page.
    Dictionary link = o.store().ResolveReference(Reference{6, 0}).AsDictionary();
    link.SetString("Contents", reinterpret_cast<const uint8_t*>("edited"), 6);
  }
  const size_t modified = o.store().modified_objects().size();
  const fs::path copy = o.dir.path / "copy.pdf";
  ASSERT_TRUE(o.doc->createFlattenedCopy(copy.string().c_str(), 2));  // any flags but 1 flatten everything
  EXPECT_FALSE(o.doc->createFlattenedCopy((o.dir.path / "ink.pdf").string().c_str(), 1));  // no marked ink
  EXPECT_FALSE(fs::exists(o.dir.path / "ink.pdf"));
  // Never onto the document's own file.
  EXPECT_FALSE(o.doc->createFlattenedCopy(o.file.string().c_str(), 0));
  EXPECT_EQ(mira::testkit::ReadFileBytes(o.file), before);
  EXPECT_EQ(o.store().modified_objects().size(), modified);
  EXPECT_TRUE(o.store().replaced_objects().empty());
  EXPECT_FALSE(o.store().saving_copy());
  {
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    Dictionary page = velloria::pdf::document::GetPageDictionary(o.store(), 0);
    EXPECT_EQ(page.GetRequiredArray("Annots").Count(), 7u);
    EXPECT_TRUE(page.Get("Contents").IsStream());
    EXPECT_FALSE(page.Has("Resources"));
  }
  EXPECT_EQ(o.doc->commentManager()->commentsOfPage(0).size(), comments);

  Opened flat(mira::testkit::ReadFileBytes(copy), "flat.pdf");
  {
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    Dictionary page = velloria::pdf::document::GetPageDictionary(flat.store(), 0);
    EXPECT_EQ(page.GetRequiredArray("Annots").Count(), 4u);
    const Array contents = page.GetRequiredArray("Contents");
    ASSERT_EQ(contents.Count(), 4u);
    EXPECT_EQ(contents.GetDirect(1).ReferenceValue().number, 4);
    const std::string drawing = StreamText(contents.Get(3).AsDictionary());
    EXPECT_NE(drawing.find("q 2 0 0 4 100 100 cm /CprRpt"), std::string::npos) << drawing;
    EXPECT_TRUE(page.GetRequiredDictionary("Resources").GetRequiredDictionary("XObject").Has("CprRpt1"));
    const Object link = flat.store().ResolveReference(Reference{6, 0});
    EXPECT_EQ(link.AsDictionary().Get("Contents").StringValue(), "edited");
  }
  // The same pixels as the page flattened in place.
  const fs::path inPlace = o.dir.path / "in-place.pdf";
  ASSERT_TRUE(o.doc->flattenPDFInPlace(0));
  ASSERT_TRUE(o.doc->saveAsPDF(inPlace.string().c_str()));
  if (!mira::testkit::HaveTool("qpdf") || !mira::testkit::HaveTool("pdftoppm")) GTEST_SKIP() << "qpdf or pdftoppm missing";
  const auto check = mira::testkit::RunProcess({"qpdf", "--check", copy.string()});
  EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  for (const fs::path& pdf : {copy, inPlace})
    ASSERT_EQ(mira::testkit::RunProcess({"pdftoppm", "-r", "72", pdf.string(), pdf.string()}).exit_code, 0);
  const std::string copied = mira::testkit::ReadFileBytes(copy.string() + "-1.ppm");
  EXPECT_FALSE(copied.empty());
  EXPECT_EQ(copied, mira::testkit::ReadFileBytes(inPlace.string() + "-1.ppm"));
}

// A form whose widget was drawn into the page keeps no field: the flattened copy and the document
// flattened in place have an empty /AcroForm /Fields, while the open document keeps its own form
// after making the copy.
TEST(FlattenPageTest, FlatteningEverythingLeavesTheFormWithoutFields) {
  PdfBuilder b;
  const int catalog = b.Add("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>");
  b.Add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>");
  b.Add("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (secret) /Rect [10 10 90 30] /AP << /N 5 0 R >> >>");
  b.AddStream("/Type /XObject /Subtype /Form /BBox [0 0 80 20]", "0 g 0 0 80 20 re f");
  Opened o(b.Build(catalog));
  auto fieldCount = [](velloria::pdf::store::Store& store) {
    velloria::EngineLock lock(&velloria::SharedApplicationContext());
    return velloria::pdf::document::GetCatalog(store).GetRequiredDictionary("AcroForm").GetRequiredArray("Fields").Count();
  };
  const fs::path copy = o.dir.path / "copy.pdf";
  EXPECT_FALSE(o.doc->createFlattenedCopy((o.dir.path / "ink.pdf").string().c_str(), 1));  // ink only: nothing
  ASSERT_TRUE(o.doc->createFlattenedCopy(copy.string().c_str(), 0));
  EXPECT_EQ(fieldCount(o.store()), 1u);
  Opened flat(mira::testkit::ReadFileBytes(copy), "flat.pdf");
  EXPECT_EQ(fieldCount(flat.store()), 0u);
  ASSERT_TRUE(o.doc->flattenPDFInPlace(0));
  EXPECT_EQ(fieldCount(o.store()), 0u);
}

TEST(FlattenPageTest, InkOnlyTakesMarkedInkComments) {
  Opened o(MarkupFile());
  vqt::Dict props(8);
  props.set(K(zqdoc::kPropKind), vqt::Value::fromInt(zqdoc::kCommentInk));
  props.set(K(zqdoc::kPropPage), vqt::Value::fromInt(0));
  vqt::Vector paths(0, 1), path(0, 4);
  for (float v : {10.f, 10.f, 60.f, 60.f}) path.append(vqt::Value::fromFloat(v));
  paths.append(path);
  props.set(K(zqdoc::kPropInkList), paths);
  for (int id : {zqdoc::kPropRed, zqdoc::kPropGreen, zqdoc::kPropBlue}) props.set(K(id), vqt::Value::fromFloat(0));
  props.set(K(zqdoc::kPropFlattenMark), vqt::Value::fromInt(1));
  ASSERT_NE(o.doc->createComment(props), nullptr);
  props.set(K(zqdoc::kPropFlattenMark), vqt::Value::fromInt(0));
  ASSERT_NE(o.doc->createComment(props), nullptr);
  // The regenerated dot also has an appearance but is not marked.
  vqt::Dict none(1);
  o.at(2).generateAppearance(none);
  velloria::EngineLock lock(&velloria::SharedApplicationContext());
  const FlattenResult r = flattenPage(o.store(), 0, true, o.doc->commentManager());
  EXPECT_EQ(r.drawn, 1);
  EXPECT_EQ(velloria::pdf::document::GetPageDictionary(o.store(), 0).GetRequiredArray("Annots").Count(), 4u);
}

}  // namespace
}  // namespace vellodoc
