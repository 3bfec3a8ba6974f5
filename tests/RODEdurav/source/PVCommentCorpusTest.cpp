// Comments of real documents through the whole path a person takes: a long press at each comment's
// centre selects it through the comment gesture handler and hands it to the handler registered
// for its kind; that handler's base operations move it 40 points right and down, or change its
// colour, opacity or stroke width, hide and show it, or delete it; the document is then saved as
// an incremental update. `qpdf` is the oracle of the result: the file checks clean, begins with
// the original bytes, and shows each change (and nothing else) in the annotations. Also the hit
// test at every comment's centre and its tolerance of 5/zoom page units.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "CommentFixture.h"
#include "RODEdurav/source/PVSaveModifiedDocument.h"
#include "testkit/Process.h"
#include "testkit/QpdfRect.h"

namespace talvoreader::testing {
namespace {

using mira::testkit::CorpusFile;
using mira::testkit::QpdfDocument;
using Box = std::array<double, 4>;

// Annotated files: sticky notes, free text, ink, highlights, strike-outs and underlines, with
// rotated pages among them.
const char* const kFiles[] = {
    "pysample/annotated_pdf.pdf",
    "qpdf/annotations-rotated-90.pdf",
    "qpdf/annotations-rotated-180.pdf",
    "qpdf/annotations-rotated-270.pdf",
    "qpdf/appearances-1-rotated.pdf",
    "qpdf/comment-annotation.pdf",
    "qpdf/comment-annotation-direct.pdf",
    "qpdf/fields-two-pages.pdf",
    "qpdf/default-da-q.pdf",
    "pdfjs/annotation-freetext.pdf",
    "pdfjs/annotation-highlight.pdf",
    "pdfjs/annotation-strikeout.pdf",
    "pdfjs/annotation-underline.pdf",
    "pdfjs/bug1538111.pdf",
    "pdfjs/highlight.pdf",
    "pdfjs/issue13447.pdf",
    "pdfjs/rc_annotation.pdf",
    "pdfjs/rotated_ink.pdf",
    "pdfjs/rotated_freetexts.pdf",
    "pdfjs/pr12564.pdf",
};

const std::map<std::string, int> kKinds = {{"/Text", 0},      {"/Highlight", 2}, {"/StrikeOut", 3},
                                           {"/Underline", 4}, {"/FreeText", 5},  {"/Ink", 6}};

std::optional<Box> RectOf(const QpdfDocument& q, const nlohmann::json& annot) {
  return mira::testkit::QpdfRect(q, q.Get(annot, "/Rect"));
}

bool Holds(const Box& b, double x, double y, double slack = 0) {
  return b[0] - slack <= x && x <= b[2] + slack && b[1] - slack <= y && y <= b[3] + slack;
}

std::string RefText(const nlohmann::json& v) {
  return v.is_string() && QpdfDocument::IsReference(v) ? v.get<std::string>() : std::string();
}

// One annotation of the input as qpdf shows it.
struct Annot {
  std::string ref;  // "12 0 R"; empty for a direct annotation
  std::string subtype;
  int page = 0;
  std::optional<Box> rect;
  std::string popup;  // its /Popup reference
  std::string irt;    // the annotation it replies to
  int flags = 0;
};

std::vector<Annot> Annots(const QpdfDocument& q) {
  std::vector<Annot> out;
  for (int p = 0; p < q.pageCount(); ++p) {
    const nlohmann::json& annots = q.Get(q.Page(p), "/Annots");
    if (!annots.is_array()) continue;
    for (const auto& a : annots) {
      Annot x;
      x.ref = RefText(a);
      x.page = p;
      const nlohmann::json& st = q.Get(a, "/Subtype");
      x.subtype = st.is_string() ? st.get<std::string>() : "";
      x.rect = RectOf(q, a);
      const nlohmann::json& d = q.Resolve(a);
      if (d.is_object() && d.contains("/Popup")) x.popup = RefText(d["/Popup"]);
      if (d.is_object() && d.contains("/IRT")) x.irt = RefText(d["/IRT"]);
      const nlohmann::json& f = q.Get(a, "/F");
      if (f.is_number()) x.flags = f.get<int>();
      out.push_back(x);
    }
  }
  return out;
}

std::vector<double> Numbers(const QpdfDocument& q, const nlohmann::json& v) {
  std::vector<double> out;
  const nlohmann::json& a = q.Resolve(v);
  if (a.is_number()) return {a.get<double>()};
  if (!a.is_array()) return out;
  for (const auto& e : a) {
    const nlohmann::json& n = q.Resolve(e);
    if (n.is_number()) out.push_back(n.get<double>());
  }
  return out;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

enum Op { kMove, kColor, kOpacity, kWidth, kHideShow, kDelete, kOpCount };
const char* const kOpNames[] = {"move", "colour", "opacity", "width", "hide/show", "delete"};

struct Expectation {
  Annot annot;
  Op op;
  Box movedTo{};
  std::array<double, 2> delta{};  // of a move, in page space
  std::optional<std::array<double, 2>> ink;  // the first point of an ink comment before
};

std::optional<std::array<double, 2>> FirstInkPoint(const QpdfDocument& q, const nlohmann::json& annot) {
  const nlohmann::json& list = q.Get(annot, "/InkList");
  if (!list.is_array() || list.empty()) return std::nullopt;
  const std::vector<double> path = Numbers(q, list[0]);
  if (path.size() < 2) return std::nullopt;
  return std::array<double, 2>{path[0], path[1]};
}

class PVCommentCorpusTest : public CommentFixture {
 protected:
  void SetUp() override {
    CommentFixture::SetUp();
    if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "no corpus";
    if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "no qpdf";
  }
  const CorpusFile* find(const std::string& rel) {
    for (const CorpusFile& f : mira::testkit::Corpus())
      if (f.rel == rel) return &f;
    return nullptr;
  }
  // Shows the page at zoom 2 (half a page unit per pixel).
  void show(int page) {
    view->goToPage(page, false);
    view->setZoomAndScrollOffset(2.0, 0, 0);
    settle();
  }
  // The kinds whose own geometry decides their hit test (ink strokes, markup quads) may miss at
  // the centre of their rectangle; notes and free text never do.
  static bool RectangleHitTested(const std::string& subtype) { return subtype == "/Text" || subtype == "/FreeText"; }
  static bool Movable(const std::string& subtype) { return RectangleHitTested(subtype) || subtype == "/Ink"; }
};

TEST_F(PVCommentCorpusTest, PressEditSaveAndCheckWithQpdf) {
  int files = 0, comments = 0, pressed = 0, exact = 0;
  std::map<std::string, int> opsDone;
  int op = 0;
  for (const char* rel : kFiles) {
    SCOPED_TRACE(rel);
    const CorpusFile* f = find(rel);
    if (!f) continue;
    const auto before = QpdfDocument::Load(*f);
    ASSERT_TRUE(before);
    const std::vector<Annot> annots = Annots(*before);
    openPath(f->path.string());
    ++files;
    std::vector<Expectation> expected;
    std::set<std::string> seenRefs;
    for (const Annot& a : annots) {
      if (!kKinds.count(a.subtype) || a.ref.empty() || !a.rect || !a.irt.empty() || (a.flags & 2)) continue;
      if (!seenRefs.insert(a.ref).second) continue;
      const Box& b = *a.rect;
      if (b[2] - b[0] < 1 || b[3] - b[1] < 1) continue;
      ++comments;
      const double cx = (b[0] + b[2]) / 2, cy = (b[1] + b[3]) / 2;
      // Another comment holding the centre may rightly be the one found.
      bool alone = true;
      for (const Annot& o : annots)
        if (o.ref != a.ref && o.page == a.page && o.rect && kKinds.count(o.subtype) && !(o.flags & 2) &&
            Holds(*o.rect, cx, cy, 6))
          alone = false;
      show(a.page);
      PVComment* c = press(a.page, cx, cy);
      if (!c) {
        EXPECT_FALSE(alone && RectangleHitTested(a.subtype)) << a.ref << " " << a.subtype << " not found";
        continue;
      }
      ++pressed;
      QorRealRect r;
      ASSERT_TRUE(c->getRect(r));
      // A NoZoom comment answers the part of its rectangle it covers at this zoom, from its
      // top-left corner.
      const bool noZoom = (a.flags & 8) != 0;
      const bool same = std::abs(r.x0 - b[0]) < 0.5 && std::abs(r.y1 - b[3]) < 0.5 &&
                        (noZoom || (std::abs(r.y0 - b[1]) < 0.5 && std::abs(r.x1 - b[2]) < 0.5));
      // Alone at its centre, the comment itself is found; a comment changed earlier (ink whose
      // rectangle was made again around its strokes) may cover the centre now.
      if (alone && !same) {
        EXPECT_TRUE(Holds({r.x0, r.y0, r.x1, r.y1}, cx, cy, 5))
            << a.ref << " " << a.subtype << " found [" << r.x0 << " " << r.y0 << " " << r.x1 << " " << r.y1 << "]";
      }
      // The handler of its kind has it, selected by the long press.
      auto* h = static_cast<RecordingToolHandler*>(cm().getToolHandlerForComment(c));
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(h->lastComment, c);
      EXPECT_EQ(h->log.back(), "drag 1");
      EXPECT_EQ(c->getType(), same ? kKinds.at(a.subtype) : c->getType());
      if (!same) {
        cm().deActivateComment();
        continue;
      }
      ++exact;
      QorRect v;
      h->getCommentBoundingRectInScreenSpace(c, v);
      // Text markup follows its quadrilaterals and is never moved.
      Op which = static_cast<Op>(op++ % kOpCount);
      if (which == kMove && !Movable(a.subtype)) which = kColor;
      Expectation e{a, which, {}, {}, std::nullopt};
      switch (which) {
        case kMove: {
          const int d = static_cast<int>(std::lround(view->docLengthToView(40, true)));
          const QorRect moved{v.x0 + d, v.y0 + d, v.x1 + d, v.y1 + d};
          const QorRealRect from = h->viewRectToPageRect(v, a.page), to = h->viewRectToPageRect(moved, a.page);
          e.movedTo = {b[0] + to.x0 - from.x0, b[1] + to.y0 - from.y0, b[2] + to.x1 - from.x1, b[3] + to.y1 - from.y1};
          e.delta = {to.x0 - from.x0, to.y1 - from.y1};
          e.ink = FirstInkPoint(*before, nlohmann::json(a.ref));
          h->updateCommentRect(c, moved, true);
          break;
        }
        case kColor: h->setColor(c, 0.2f, 0.4f, 0.6f, v); break;
        case kOpacity: h->setOpacity(c, 0.5f, v); break;
        case kWidth: h->setStrokeWidth(c, 3, v); break;
        case kHideShow:
          h->hideComment(c);
          h->showComment(c);
          h->endCommentEdit(c);
          break;
        case kDelete: h->deleteComment(c); break;
        case kOpCount: break;
      }
      ++opsDone[kOpNames[which]];
      EXPECT_FALSE(cm().isCommentActive()) << kOpNames[which];
      expected.push_back(e);
    }
    settle();
    const std::string out = (dir.path / ("saved" + std::to_string(files) + ".pdf")).string();
    const PVSaveResult saved = saveModifiedDocumentTo(doc.get(), out);
    close();
    bool changed = false;
    for (const Expectation& e : expected) changed = changed || e.op != kHideShow;
    if (!changed) {
      EXPECT_NE(saved, PVSaveResult::kFailed);
      continue;
    }
    ASSERT_EQ(saved, PVSaveResult::kSaved);
    // The file checks clean and is the original followed by an update.
    const auto check = mira::testkit::RunProcess({"qpdf", "--check", out});
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
    const std::string original = ReadAll(f->path.string()), written = ReadAll(out);
    ASSERT_GT(written.size(), original.size());
    EXPECT_EQ(written.compare(0, original.size(), original), 0);

    CorpusFile outFile;
    outFile.path = out;
    const auto after = QpdfDocument::Load(outFile);
    ASSERT_TRUE(after);
    std::map<std::string, Annot> now;
    for (const Annot& a : Annots(*after))
      if (!a.ref.empty()) now[a.ref] = a;
    std::set<std::string> gone;
    for (const Expectation& e : expected) {
      if (e.op != kDelete) continue;
      gone.insert(e.annot.ref);
      if (!e.annot.popup.empty()) gone.insert(e.annot.popup);
      for (const Annot& r : annots)
        if (r.irt == e.annot.ref) gone.insert(r.ref);
    }
    for (const Expectation& e : expected) {
      SCOPED_TRACE(e.annot.ref + " " + e.annot.subtype + " " + kOpNames[e.op]);
      if (e.op == kDelete) continue;
      ASSERT_TRUE(now.count(e.annot.ref));
      const Annot& a = now[e.annot.ref];
      ASSERT_TRUE(a.rect);
      const nlohmann::json& dict = after->Resolve(nlohmann::json(e.annot.ref));
      if (RectangleHitTested(e.annot.subtype)) {
        // Notes and free text keep the rectangle they are given.
        const Box want = e.op == kMove ? e.movedTo : *e.annot.rect;
        for (size_t i = 0; i < 4; ++i) EXPECT_NEAR((*a.rect)[i], want[i], 1.0) << i;
      } else if (e.op == kMove && e.ink) {
        // Ink moves with its strokes (its rectangle is made again around them).
        const auto moved = FirstInkPoint(*after, nlohmann::json(e.annot.ref));
        ASSERT_TRUE(moved);
        EXPECT_NEAR((*moved)[0], (*e.ink)[0] + e.delta[0], 1.0);
        EXPECT_NEAR((*moved)[1], (*e.ink)[1] + e.delta[1], 1.0);
      }
      if (e.op == kColor) {
        const std::vector<double> c = Numbers(*after, after->Get(dict, "/C"));
        ASSERT_EQ(c.size(), 3u);
        EXPECT_NEAR(c[0], 0.2, 0.01);
        EXPECT_NEAR(c[1], 0.4, 0.01);
        EXPECT_NEAR(c[2], 0.6, 0.01);
      } else if (e.op == kOpacity) {
        const std::vector<double> ca = Numbers(*after, after->Get(dict, "/CA"));
        ASSERT_EQ(ca.size(), 1u);
        EXPECT_NEAR(ca[0], 0.5, 0.01);
      } else if (e.op == kWidth) {
        const std::vector<double> w = Numbers(*after, after->Get(after->Get(dict, "/BS"), "/W"));
        ASSERT_EQ(w.size(), 1u);
        EXPECT_NEAR(w[0], 3, 0.01);
      }
    }
    // Deleted comments are gone with their popups and replies; every other annotation stays where
    // it was.
    for (const Annot& a : annots) {
      if (a.ref.empty()) continue;
      SCOPED_TRACE(a.ref + " " + a.subtype);
      if (gone.count(a.ref)) {
        EXPECT_FALSE(now.count(a.ref));
        continue;
      }
      ASSERT_TRUE(now.count(a.ref));
      bool touched = false;
      for (const Expectation& e : expected) touched = touched || e.annot.ref == a.ref;
      if (!touched && a.rect && now[a.ref].rect) {
        for (size_t i = 0; i < 4; ++i) EXPECT_NEAR((*now[a.ref].rect)[i], (*a.rect)[i], 0.01);
      }
    }
    EXPECT_EQ(now.size() + gone.size(), [&] {
      std::set<std::string> refs;
      for (const Annot& a : annots)
        if (!a.ref.empty()) refs.insert(a.ref);
      return refs.size();
    }());
  }
  EXPECT_GE(files, 18);
  EXPECT_GT(exact, 40);
  for (int i = 0; i < kOpCount; ++i) EXPECT_GT(opsDone[kOpNames[i]], 0) << kOpNames[i];
  std::printf("comments %d, found by a press %d, the pressed one %d, changes:", comments, pressed, exact);
  for (const auto& [name, n] : opsDone) std::printf(" %s %d", name.c_str(), n);
  std::printf(" over %d files\n", files);
}

TEST_F(PVCommentCorpusTest, HitTestsAtCentresAndTheirTolerance) {
  int tested = 0, found = 0, tolerance = 0;
  for (const char* rel : kFiles) {
    SCOPED_TRACE(rel);
    const CorpusFile* f = find(rel);
    if (!f) continue;
    const auto q = QpdfDocument::Load(*f);
    ASSERT_TRUE(q);
    const std::vector<Annot> annots = Annots(*q);
    openPath(f->path.string());
    for (const Annot& a : annots) {
      if (!RectangleHitTested(a.subtype) || !a.rect || !a.irt.empty() || (a.flags & 2)) continue;
      const Box& b = *a.rect;
      if (b[2] - b[0] < 1 || b[3] - b[1] < 1) continue;
      const double cx = (b[0] + b[2]) / 2, cy = (b[1] + b[3]) / 2;
      ++tested;
      PVComment* c = hit(a.page, cx, cy, 1.0);
      ASSERT_NE(c, nullptr) << a.subtype << " at " << cx << "," << cy;
      ++found;
      QorRealRect r;
      ASSERT_TRUE(c->getRect(r));
      EXPECT_TRUE(Holds({r.x0, r.y0, r.x1, r.y1}, cx, cy, 5));
      // Beside the left edge near the top (the corner a NoZoom comment keeps at every zoom), where
      // no other annotation reaches and the page goes on.
      const double y = b[3] - 1;
      bool clear = b[0] > 8;
      for (const Annot& o : annots)
        if (&o != &a && o.page == a.page && o.rect && Holds(*o.rect, b[0] - 6, y, 8)) clear = false;
      if (!clear) continue;
      for (double zoom : {1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        EXPECT_NE(hit(a.page, b[0] - 4 / zoom, y, zoom), nullptr);
        EXPECT_EQ(hit(a.page, b[0] - 6 / zoom, y, zoom), nullptr);
      }
      ++tolerance;
    }
    close();
  }
  EXPECT_GT(tested, 30);
  EXPECT_GT(tolerance, 10);
  std::printf("centres %d, found %d, tolerance rows %d\n", tested, found, tolerance);
}

}  // namespace
}  // namespace talvoreader::testing
