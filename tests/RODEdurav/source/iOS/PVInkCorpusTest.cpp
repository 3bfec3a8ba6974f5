// Freehand ink from scripted strokes to the saved file, on real documents (rotated pages among
// them), on a tablet and on a phone: the ink tool made active, a 60-point circle, a zigzag, a short
// line and a tap played through the window, Done, the document saved. The reference tools are the
// oracles: `qpdf --check` is as clean as for the input; `qpdf --json` finds one new /Ink with one
// /InkList entry per stroke along the scripted points (page space), /C, /CA and /BS /W from the
// preferences and a /Rect around the strokes with their width; `mutool show` lists it; at 150 dpi
// `pdftoppm` and `mutool draw` put ink at each stroke and nowhere outside /Rect. Undo and redo
// change what is saved; Cancel saves nothing; every path gives navigation gestures back. Existing
// ink comments show their strokes in the move/resize view where the page draws them, and follow a
// box made twice as wide.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "InkTestSupport.h"
#include "CommentCorpusSweep.h"
#include "testkit/Process.h"

namespace talvoreader::testing {
namespace {

using mira::testkit::CorpusFile;
using mira::testkit::RunProcess;
using Box = CorpusBox;
using Polyline = std::vector<std::array<double, 2>>;

const char* const kFiles[] = {
    "pysample/annotated_pdf.pdf",       "qpdf/annotations-rotated-90.pdf", "qpdf/annotations-rotated-180.pdf",
    "qpdf/annotations-rotated-270.pdf", "qpdf/comment-annotation.pdf",    "qpdf/fields-two-pages.pdf",
    "pdfjs/highlight.pdf",              "pdfjs/rotated_ink.pdf",
};


constexpr int kDpi = 150;


std::string PathLine(const Polyline& points, int ms = 400) {
  std::ostringstream s;
  s << "path";
  for (const auto& p : points) s << " " << p[0] << " " << p[1];
  s << " " << ms << "\n";
  return s.str();
}

class PVInkCorpusTest : public CommentCorpusSweep<InkFixture> {
 protected:
  PVInkCorpusTest() : CommentCorpusSweep({"qpdf", "mutool", "pdftoppm"}) {}
  void attachViews(const CorpusProfile& p) override { attachPages(p.width, p.height); }
  // The first page's area on screen, in points {x0, y0, x1, y1}, held to the window.
  Box pageArea() {
    const QorRect r = view->getPageRect(0);
    const QorPoint scroll = view->getScrollOffset();
    const auto win = window->bounds().size;
    const auto size = pages->bounds().size;
    return {std::max(0.0, (r.x0 - scroll.x) / scale), std::max(0.0, (r.y0 - scroll.y) / scale),
            std::min({size.width, win.width - 1, (r.x1 - scroll.x) / scale}),
            std::min({size.height, win.height - 1, (r.y1 - scroll.y) / scale})};
  }
  Polyline onPage(const Polyline& line) {
    Polyline out;
    for (const auto& p : line) {
      const zq::RealPoint q = toPage(p[0], p[1], 0);
      out.push_back({q.x, q.y});
    }
    return out;
  }
};

TEST_F(PVInkCorpusTest, FreehandInkFromScriptedStrokesToTheSavedFile) {
  int sessions = 0;
  sweepFiles(kFiles, [&](const CorpusSessionInput& input) {
    const CorpusProfile& profile = input.profile;
    const Box a = pageArea();
    const double w = a[2] - a[0], h = a[3] - a[1];
    ASSERT_GT(w, 60);
    ASSERT_GT(h, 60);
    auto at = [&](double fx, double fy) { return std::array<double, 2>{a[0] + fx * w, a[1] + fy * h}; };
    Polyline circle;
    for (int i = 0; i < 60; ++i) {
      const double t = 2 * M_PI * i / 59;
      circle.push_back(at(0.5 + 0.2 * std::cos(t), 0.5 + 0.2 * std::sin(t) * w / h));
    }
    const Polyline zigzag{at(0.15, 0.15), at(0.25, 0.25), at(0.35, 0.15), at(0.45, 0.25), at(0.55, 0.15)};
    const Polyline line{at(0.2, 0.85), at(0.3, 0.86)};
    const auto dot = at(0.8, 0.8);

    startFreehand();
    EXPECT_EQ(counters()[0], 1);
    std::ostringstream script;
    script << PathLine(circle) << PathLine(zigzag) << PathLine(line) << "tap " << dot[0] << " " << dot[1] << "\n";
    play(script.str());
    ASSERT_EQ(ink().inkView()->inkList().size(), 4u);
    ink().toolbarController()->done();
    EXPECT_EQ(counters(), (std::array<int32_t, 6>{}));
    const std::string saved = out(std::string(profile.name) + "-" + std::to_string(++sessions) + ".pdf");
    settle();
    ASSERT_EQ(saveModifiedDocumentTo(doc.get(), saved), PVSaveResult::kSaved);

    expectCleanAsInput(input, saved);
    const std::vector<SavedInk> inks = NewInks(input.path(), saved);
    ASSERT_EQ(inks.size(), 1u);
    const SavedInk& made = inks[0];
    EXPECT_EQ(made.page, 0);
    ASSERT_EQ(made.inkList.size(), 4u);
    const Polyline lines[] = {onPage(circle), onPage(zigzag), onPage(line), onPage({dot, {dot[0], dot[1] - 1}})};
    for (size_t s = 0; s < 4; ++s) {
      SCOPED_TRACE(s);
      ASSERT_GE(made.inkList[s].size(), 4u);
      for (size_t i = 0; i + 1 < made.inkList[s].size(); i += 2)
        EXPECT_LE(DistanceToPolyline(made.inkList[s][i], made.inkList[s][i + 1], lines[s]), 1.0);
    }
    EXPECT_EQ(made.color, (std::vector<double>{0, 0, 1}));
    EXPECT_NEAR(made.opacity, 0.5, 1e-6);
    EXPECT_NEAR(made.width, 4, 1e-6);
    for (const auto& s : made.inkList)
      for (size_t i = 0; i + 1 < s.size(); i += 2) {
        EXPECT_GE(s[i] - 2, made.rect[0] - 0.01);
        EXPECT_LE(s[i] + 2, made.rect[2] + 0.01);
        EXPECT_GE(s[i + 1] - 2, made.rect[1] - 0.01);
        EXPECT_LE(s[i + 1] + 2, made.rect[3] + 0.01);
      }
    const auto shown = RunProcess({"mutool", "show", saved, "pages/1/Annots/*"});
    EXPECT_EQ(shown.exit_code, 0);
    EXPECT_NE(shown.out.find("/Ink"), std::string::npos);

    // Ink at every stroke point and nowhere outside /Rect (1-pixel band), in both rasterisers.
    for (const char* tool : {"pdftoppm", "mutool"}) {
      SCOPED_TRACE(tool);
      const auto in = Render(tool, input.path(), out("in"), kDpi), got = Render(tool, saved, out("out"), kDpi);
      ASSERT_TRUE(in && got && in->width == got->width && in->height == got->height);
      int missing = 0;
      for (const auto& s : made.inkList) {
        for (size_t i = 0; i + 1 < s.size(); i += 2) {
          const auto p = Pixel(s[i], s[i + 1], input.crop, input.rotation, kDpi);
          bool near = false;
          for (int dy = -2; dy <= 2 && !near; ++dy)
            for (int dx = -2; dx <= 2 && !near; ++dx)
              near = std::hypot(dx, dy) <= 1.5 && in->differs(*got, int(std::floor(p[0])) + dx, int(std::floor(p[1])) + dy);
          missing += !near;
        }
      }
      EXPECT_EQ(missing, 0);
      const auto r0 = Pixel(made.rect[0], made.rect[1], input.crop, input.rotation, kDpi);
      const auto r1 = Pixel(made.rect[2], made.rect[3], input.crop, input.rotation, kDpi);
      const double x0 = std::min(r0[0], r1[0]) - 1, x1 = std::max(r0[0], r1[0]) + 1;
      const double y0 = std::min(r0[1], r1[1]) - 1, y1 = std::max(r0[1], r1[1]) + 1;
      int outside = 0;
      for (int y = 0; y < in->height; ++y)
        for (int x = 0; x < in->width; ++x)
          if ((x + 1 < x0 || x > x1 || y + 1 < y0 || y > y1) && in->differs(*got, x, y)) ++outside;
      EXPECT_EQ(outside, 0);
    }

    // Undo twice and redo once: the remaining strokes exactly, and a /Rect around them only.
    showFile(input.path(), profile);
    startFreehand();
    play(PathLine(zigzag) + PathLine(line) + PathLine(circle));
    ink().toolbarController()->undo();
    ink().toolbarController()->undo();
    ink().toolbarController()->redo();
    ASSERT_EQ(ink().inkView()->inkList().size(), 2u);
    ink().toolbarController()->done();
    EXPECT_EQ(counters(), (std::array<int32_t, 6>{}));
    const std::string undone = out("undone.pdf");
    settle();
    ASSERT_EQ(saveModifiedDocumentTo(doc.get(), undone), PVSaveResult::kSaved);
    const std::vector<SavedInk> left = NewInks(input.path(), undone);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(left[0].inkList.size(), 2u);
    const Polyline kept[] = {onPage(zigzag), onPage(line)};
    double top = -1e9, bottom = 1e9, right = -1e9, leftX = 1e9;
    for (size_t s = 0; s < 2; ++s)
      for (size_t i = 0; i + 1 < left[0].inkList[s].size(); i += 2) {
        const double x = left[0].inkList[s][i], y = left[0].inkList[s][i + 1];
        EXPECT_LE(DistanceToPolyline(x, y, kept[s]), 1.0);
        leftX = std::min(leftX, x), right = std::max(right, x), bottom = std::min(bottom, y), top = std::max(top, y);
      }
    // No more than the width and a pixel around the kept strokes.
    const double slack = 4 + 72.0 / profile.dpi / view->getZoomLevel() + 0.5;
    EXPECT_GE(left[0].rect[0], leftX - slack);
    EXPECT_LE(left[0].rect[2], right + slack);
    EXPECT_GE(left[0].rect[1], bottom - slack);
    EXPECT_LE(left[0].rect[3], top + slack);

    // Cancel saves nothing.
    showFile(input.path(), profile);
    startFreehand();
    play(PathLine(zigzag));
    ink().toolbarController()->cancel();
    EXPECT_EQ(counters(), (std::array<int32_t, 6>{}));
    settle();
    EXPECT_EQ(saveModifiedDocumentTo(doc.get(), out("cancelled.pdf")), PVSaveResult::kNotModified);
  });
  RecordProperty("sessions", sessions);
  EXPECT_GE(sessions, 12);
}

TEST_F(PVInkCorpusTest, ExistingInkInTheMoveResizeView) {
  int shown = 0;
  for (const char* rel : {"pysample/annotated_pdf.pdf", "pdfjs/rotated_ink.pdf"}) {
    SCOPED_TRACE(rel);
    const CorpusFile* f = find(rel);
    if (!f) continue;
    const std::vector<SavedInk> inks = SavedInks(f->path.string());
    ASSERT_FALSE(inks.empty());
    const SavedInk& original = inks[0];
    showFile(f->path.string(), kCorpusProfiles[0]);
    // Long-press a point of the first stroke.
    const auto& first = original.inkList[0];
    PVComment* c = press(0, first[0], first[1]);
    if (!c) c = press(0, (original.rect[0] + original.rect[2]) / 2, (original.rect[1] + original.rect[3]) / 2);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->getType(), kCommentToolInk);
    ASSERT_TRUE(selection);
    auto* v = dynamic_cast<PVInkCommentView*>(selection->params.contentView);
    ASSERT_NE(v, nullptr);
    ++shown;
    ASSERT_EQ(v->inkList().size(), original.inkList.size());
    const mira::platform::Rect frame = v->frame();
    for (size_t s = 0; s < original.inkList.size(); ++s) {
      const auto& page = original.inkList[s];
      const auto& seen = v->inkList()[s];
      ASSERT_EQ(seen.size(), page.size());
      for (size_t i = 0; i + 1 < page.size(); i += 2) {
        // Where the page draws the point, in galley pixels, and where the view shows it.
        const zq::RealPoint g = view->pagePointToGalley({page[i], page[i + 1]}, 0);
        EXPECT_NEAR((frame.origin.x + seen[i]) * scale, g.x, 1.0 + 1e-3);
        EXPECT_NEAR((frame.origin.y + seen[i + 1]) * scale, g.y, 1.0 + 1e-3);
      }
    }
    const PVInkCommentView::Strokes unscaled = v->inkList();
    v->layoutIfNeeded();
    v->setFrame({frame.origin, {frame.size.width * 2, frame.size.height}});
    v->layoutIfNeeded();
    for (size_t s = 0; s < unscaled.size(); ++s)
      for (size_t i = 0; i + 1 < unscaled[s].size(); i += 2) {
        EXPECT_NEAR(v->inkList()[s][i], 2 * unscaled[s][i], 1e-3);
        EXPECT_NEAR(v->inkList()[s][i + 1], unscaled[s][i + 1], 1e-3);
      }

    // The box made twice as wide and the selection left: the saved /InkList follows /Rect.
    QorRect& box = selection->frame;
    box.x1 = box.x0 + 2 * (box.x1 - box.x0);
    selection->moved = true;
    edit().deActivateComment();
    settle();
    const std::string saved = out("resized.pdf");
    ASSERT_EQ(saveModifiedDocumentTo(doc.get(), saved), PVSaveResult::kSaved);
    const std::vector<SavedInk> after = SavedInks(saved);
    ASSERT_FALSE(after.empty());
    const SavedInk& resized = after[0];
    ASSERT_EQ(resized.inkList.size(), original.inkList.size());
    auto extent = [](const SavedInk& k, size_t axis) {
      double lo = 1e300, hi = -1e300;
      for (const auto& s : k.inkList)
        for (size_t i = axis; i < s.size(); i += 2) lo = std::min(lo, s[i]), hi = std::max(hi, s[i]);
      return std::array<double, 2>{lo, hi};
    };
    const auto ox = extent(original, 0), oy = extent(original, 1), nx = extent(resized, 0), ny = extent(resized, 1);
    EXPECT_NEAR((nx[1] - nx[0]) / (ox[1] - ox[0]), 2, 0.2);
    EXPECT_NEAR(ny[1] - ny[0], oy[1] - oy[0], 1.0);
    // The strokes lie inside the new /Rect.
    EXPECT_GE(nx[0], resized.rect[0] - 1);
    EXPECT_LE(nx[1], resized.rect[2] + 1);
    EXPECT_GE(ny[0], resized.rect[1] - 1);
    EXPECT_LE(ny[1], resized.rect[3] + 1);
  }
  EXPECT_EQ(shown, 2);
}

}  // namespace
}  // namespace talvoreader::testing
