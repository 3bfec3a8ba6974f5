// Text markups on real pages, in both device profiles: on the first text page of corpus files a
// long press on a word, the end handle dragged onto a word of the next line, then Highlight,
// Strikeout or Underline from the selection menu (in turn); the document saved. The saved file
// passes `qpdf --check` and holds one markup of that subtype with the author, the preference's
// colour and opacity, and eight numbers per box of the selection; `mutool show` lists it; the boxes
// of each line cover the selected words' `pdftotext -bbox` boxes on that line. At 150 dpi `pdftoppm`
// and `mutool draw` lay the highlight's colour over at least 90% of each box, the strike-out's
// stroke across its middle and the underline's in its lower fifth, along at least 90% of its width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <regex>

#include "CommentCorpusSupport.h"

#include "RODEdurav/source/PVSaveModifiedDocument.h"
#include "RODEdurav/source/iOS/MiraTextMarkupCommentHandlerIOS.h"
#include "RODEdurav/source/iOS/PVTextSelectorIOS.h"
#include "CorpusWordsFixture.h"
#include "TextSelectionFixture.h"
#include "platform/uikit/Screen.h"
#include "talvoreader/QorPrefs.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"

namespace talvoreader::testing {
namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;

constexpr size_t kPagesPerProfile = 10;
constexpr int kDpi = 150;

// A plain word from a third of the way into the page, followed on its line by plain words to the
// line's end, and the first word of the next line (plain, starting left of the first word): the
// selection runs from the first to the second, over two lines.
struct SelectionRun {
  size_t first, second;
};
std::optional<SelectionRun> ChooseRun(const std::vector<Word>& words) {
  for (size_t i = words.size() / 3; i + 1 < words.size(); ++i) {
    if (!PlainWord(words[i])) continue;
    const double h = words[i].y1 - words[i].y0;
    size_t j = i + 1;
    bool plain = true;
    while (j < words.size() && std::abs(words[j].y0 - words[i].y0) < 0.3 * h) plain &= PlainWord(words[j++]);
    if (!plain || j >= words.size()) continue;
    const Word& next = words[j];
    if (!PlainWord(next) || next.x0 > words[i].x0 || next.y0 < words[i].y1 || next.y0 > words[i].y1 + 1.5 * h ||
        std::abs((next.y1 - next.y0) - h) > 0.2 * h)
      continue;
    return SelectionRun{i, j};
  }
  return std::nullopt;
}

// Whether the pixel drawn `after` is the one `before` under `color` at `opacity`, laid on as a
// multiply (as highlights commonly are) or a plain blend, fully or at the opacity.
bool Tinted(const Image& before, const Image& after, int x, int y, const QorColor& color, double opacity) {
  const double tint[3] = {color.red, color.green, color.blue};
  for (const bool multiply : {true, false})
    for (const double a : {opacity, 1.0}) {
      bool near = true;
      for (int c = 0; c < 3 && near; ++c) {
        const double b = before.at(x, y)[c];
        const double want = b * (1 - a) + a * (multiply ? b * tint[c] : 255 * tint[c]);
        near = std::abs(after.at(x, y)[c] - want) <= 40;
      }
      if (near) return true;
    }
  return false;
}

// How a markup's box shows on the drawn page. The box is measured in its own frame (u along the
// text, v from its upper edge down to its lower edge, both 0 to 1), a pixel in from its edges, so
// that boxes of text set at an angle are measured alike.
struct BoxInk {
  double tinted = 0;  // highlight: the share of the box under the colour
  double across = 0;  // strokes: the share of the box's length with a changed pixel in the stroke's band
  int strayRows = 0;  // strokes: lines along the text outside the band changed over half their length
};

using PixelQuad = std::array<std::array<double, 2>, 4>;  // upper edge start, end; lower edge start, end

// The stroke's band in v: across the middle for a strike-out, the lower fifth (and a pixel or two
// below the box) for an underline.
BoxInk MeasureBox(const Image& before, const Image& after, const PixelQuad& p, bool highlight, bool underline,
                  const QorColor& color, double opacity) {
  BoxInk m;
  const double length = std::hypot(p[1][0] - p[0][0], p[1][1] - p[0][1]);
  const double height = std::hypot(p[2][0] - p[0][0], p[2][1] - p[0][1]);
  const int nu = int(length) - 2, nv = int(height) - 2;
  if (nu < 1 || nv < 1) return m;
  auto pixel = [&](double u, double v) {
    return std::array<int, 2>{int(std::floor(p[0][0] + u * (p[1][0] - p[0][0]) + v * (p[2][0] - p[0][0]))),
                              int(std::floor(p[0][1] + u * (p[1][1] - p[0][1]) + v * (p[2][1] - p[0][1])))};
  };
  auto inside = [&](const std::array<int, 2>& q) {
    return q[0] >= 0 && q[1] >= 0 && q[0] < after.width && q[1] < after.height;
  };
  auto u = [&](int i) { return (1.5 + i) / length; };
  auto v = [&](int j) { return (1.5 + j) / height; };
  if (highlight) {
    int tinted = 0;
    for (int j = 0; j < nv; ++j)
      for (int i = 0; i < nu; ++i) {
        const auto q = pixel(u(i), v(j));
        tinted += inside(q) && Tinted(before, after, q[0], q[1], color, opacity);
      }
    m.tinted = double(tinted) / (nu * nv);
    return m;
  }
  const double bandTop = underline ? 0.8 - 1 / height : 0.3, bandBottom = underline ? 1 + 2 / height : 0.7;
  int covered = 0;
  for (int i = 0; i < nu; ++i) {
    bool changed = false;
    for (double w = bandTop; w <= bandBottom && !changed; w += 0.5 / height) {
      const auto q = pixel(u(i), w);
      changed = after.differs(before, q[0], q[1]);
    }
    covered += changed;
  }
  m.across = double(covered) / nu;
  for (int j = 0; j < nv; ++j) {
    if (v(j) >= bandTop && v(j) <= bandBottom) continue;
    int changed = 0;
    for (int i = 0; i < nu; ++i) {
      const auto q = pixel(u(i), v(j));
      changed += after.differs(before, q[0], q[1]);
    }
    m.strayRows += 2 * changed > nu;
  }
  return m;
}

class PVTextMarkupCorpusTest : public CorpusWordsFixture {
 public:
  PVTextMarkupCorpusTest() : CorpusWordsFixture({"pdftotext", "qpdf", "mutool", "pdftoppm"}) {}
  void SetUp() override {
    CorpusWordsFixture::SetUp();
    if (!ready()) return;
    registerTextSelectorMenuIOS();
    PVCommentManager::registerToolHandlerFactory(PVCommentManager::kHandlerTextMarkup, [](PVCommentManager* m) {
      return static_cast<PVCommentToolHandler*>(MiraTextMarkupCommentHandlerIOS::create(m));
    });
    savedAuthor = QorPrefs::shared().get_commentAuthor();
    QorPrefs::shared().set_commentAuthor(std::string("Corpus Reader"));
  }
  void TearDown() override {
    if (!ready()) return;
    closeSelection();
    setTextSelectorMenuFactory({});
    QorPrefs::shared().set_commentAuthor(savedAuthor);
    CorpusWordsFixture::TearDown();
  }
  std::optional<std::string> savedAuthor;
};

TEST_F(PVTextMarkupCorpusTest, MarkupsOverTwoLinesAreSavedOverTheSelectedWords) {
  QorPrefs& prefs = QorPrefs::shared();
  const struct {
    const char* action;
    const char* subtype;
    QorColor color;
    float opacity;
  } markups[] = {
      {"highlightText:", "/Highlight", prefs.get_highlightColor(), prefs.get_highlightOpacity()},
      {"strikeoutText:", "/StrikeOut", prefs.get_strikeOutColor(), prefs.get_strikeOutOpacity()},
      {"underlineText:", "/Underline", prefs.get_underlineColor(), prefs.get_underlineOpacity()},
  };
  forEachScreenProfile([&](const char* profile, int32_t width, int32_t height) {
    size_t pages = 0, linesAgreeing = 0, lines = 0, boxes = 0, selectionsAgreeing = 0;
    double leastTinted = 1, leastAcross = 1;
    for (const CorpusFile& f : Corpus()) {
      if (pages == kPagesPerProfile) break;
      auto flag = [&](const char* key) {
        return f.facts.contains(key) && f.facts[key].is_boolean() && f.facts[key].get<bool>();
      };
      if (flag("encrypted") || flag("broken") || f.expected_pages() < 1) continue;
      const std::vector<Word> words = ReferenceWords(f);
      const std::optional<SelectionRun> run = ChooseRun(words);
      if (!run) continue;
      openSelectionPath(f.path.string(), width, height);
      if (!sel || sel->getPageGeometry(0).rotation != 0 || !selector().isMarkupPermitted()) continue;
      SCOPED_TRACE(f.rel);
      const auto& markup = markups[pages % 3];
      const Word& w = words[run->first];
      const Word& next = words[run->second];
      const zq::DocPoint centre = pagePoint((w.x0 + w.x1) / 2, (w.y0 + w.y1) / 2);
      if (!longPress(0, centre.x, centre.y) || !selector().isSelectionShown()) continue;  // no text there for the engine
      ++pages;
      const double letter = (next.x1 - next.x0) / double(next.text.size());
      selector().moveHandle(false, pagePoint(next.x1 - letter / 3, (next.y0 + next.y1) / 2));
      settle();
      std::string expectedText;
      for (size_t k = run->first; k <= run->second; ++k) expectedText += (k > run->first ? " " : "") + words[k].text;
      // Where the engine's reading order differs from the reference tool's (tables, icons), the
      // selection holds other words; those pages check the saved markup but not its boxes.
      const std::string selected = selectedText();
      if (selected == expectedText) ++selectionsAgreeing;
      auto* holder = dynamic_cast<TextSelectorMenuIOS*>(selector().menu());
      ASSERT_NE(holder, nullptr);
      holder->menu()->performAction(markup.action, nullptr);
      settle();
      EXPECT_FALSE(selector().isSelectionShown());

      const std::string out = (dir.path / (std::string(profile) + std::to_string(pages) + ".pdf")).string();
      ASSERT_EQ(saveModifiedDocumentTo(doc.get(), out), PVSaveResult::kSaved);
      const auto check = mira::testkit::RunProcess({"qpdf", "--check", out}, 120);
      EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
      CorpusFile saved;
      saved.path = out;
      const auto q = mira::testkit::QpdfDocument::Load(saved);
      ASSERT_TRUE(q);
      std::vector<nlohmann::json> found;
      for (const auto& ref : q->Get(q->Page(0), "/Annots")) {
        const nlohmann::json& a = q->Resolve(ref);
        if (q->Get(a, "/Subtype") == markup.subtype) found.push_back(a);
      }
      ASSERT_EQ(found.size(), 1u);
      const nlohmann::json& a = found[0];
      EXPECT_EQ(mira::testkit::QpdfDocument::Text(q->Get(a, "/T")), "Corpus Reader");
      std::vector<double> c, quads;
      for (const auto& v : q->Get(a, "/C")) c.push_back(v.get<double>());
      ASSERT_EQ(c.size(), 3u);
      EXPECT_NEAR(c[0], markup.color.red, 1e-3);
      EXPECT_NEAR(c[1], markup.color.green, 1e-3);
      EXPECT_NEAR(c[2], markup.color.blue, 1e-3);
      EXPECT_NEAR(q->Get(a, "/CA").get<double>(), markup.opacity, 1e-3);
      for (const auto& v : q->Get(a, "/QuadPoints")) quads.push_back(v.get<double>());
      // Eight numbers per box of the selection; the boxes of each of the two lines together cover
      // the selected words of that line.
      ASSERT_FALSE(quads.empty());
      ASSERT_EQ(quads.size() % 8, 0u);
      const auto shown = mira::testkit::RunProcess({"mutool", "show", out, "pages/1/Annots/*"});
      EXPECT_EQ(shown.exit_code, 0);
      EXPECT_NE(shown.out.find(markup.subtype), std::string::npos);

      // Both rasterisers draw the markup over every box.
      const CorpusBox crop = CropBoxOf(*q);
      const bool highlight = std::string(markup.subtype) == "/Highlight";
      const bool underline = std::string(markup.subtype) == "/Underline";
      for (const char* tool : {"pdftoppm", "mutool"}) {
        SCOPED_TRACE(tool);
        const auto before = Render(tool, f.path.string(), (dir.path / "in").string(), kDpi);
        const auto after = Render(tool, out, (dir.path / "out").string(), kDpi);
        ASSERT_TRUE(before && after && before->width == after->width && before->height == after->height);
        for (size_t k = 0; k < quads.size(); k += 8) {
          PixelQuad box;
          for (size_t c = 0; c < 4; ++c) box[c] = Pixel(quads[k + 2 * c], quads[k + 2 * c + 1], crop, 0, kDpi);
          // A box over a plain word has its second edge on the glyphs' descent side: the text's
          // direction turned a quarter clockwise on the drawn page. (The boxes of glyphs drawn as
          // images, such as emoji, follow the image's own frame.)
          const double cx = (box[0][0] + box[3][0]) / 2 * 72 / kDpi, cy = (box[0][1] + box[3][1]) / 2 * 72 / kDpi;
          const bool overPlainWord = std::any_of(words.begin(), words.end(), [&](const Word& wd) {
            return PlainWord(wd) && cx > wd.x0 && cx < wd.x1 && cy > wd.y0 && cy < wd.y1;
          });
          const double dx = box[1][0] - box[0][0], dy = box[1][1] - box[0][1];
          if (overPlainWord) {
            EXPECT_GT(-dy * (box[2][0] - box[0][0]) + dx * (box[2][1] - box[0][1]), 0) << "box " << k / 8;
          }
          const BoxInk ink = MeasureBox(*before, *after, box, highlight, underline, markup.color, markup.opacity);
          if (highlight) {
            EXPECT_GE(ink.tinted, 0.9) << "box " << k / 8;
            leastTinted = std::min(leastTinted, ink.tinted);
          } else {
            EXPECT_GE(ink.across, 0.9) << "box " << k / 8;
            EXPECT_EQ(ink.strayRows, 0) << "box " << k / 8;
            leastAcross = std::min(leastAcross, ink.across);
          }
        }
      }
      const QorPageGeometry g = sel->getPageGeometry(0);
      struct Box {
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;  // pdftotext's space
      };
      std::vector<Box> lineBoxes;
      for (size_t q = 0; q < quads.size(); q += 8) {
        Box b;
        for (size_t k = 0; k < 8; k += 2) {
          b.x0 = std::min(b.x0, quads[q + k] - g.x0);
          b.x1 = std::max(b.x1, quads[q + k] - g.x0);
          b.y0 = std::min(b.y0, g.y1 - quads[q + k + 1]);
          b.y1 = std::max(b.y1, g.y1 - quads[q + k + 1]);
        }
        const double mid = (b.y0 + b.y1) / 2;
        auto same = std::find_if(lineBoxes.begin(), lineBoxes.end(), [&](const Box& l) { return mid > l.y0 && mid < l.y1; });
        if (same == lineBoxes.end()) {
          lineBoxes.push_back(b);
        } else {
          same->x0 = std::min(same->x0, b.x0), same->x1 = std::max(same->x1, b.x1);
          same->y0 = std::min(same->y0, b.y0), same->y1 = std::max(same->y1, b.y1);
        }
      }
      if (selected != expectedText) continue;
      EXPECT_EQ(lineBoxes.size(), 2u);
      if (lineBoxes.size() != 2) continue;
      const struct {
        double x0, x1, yTop, yBottom;
      } expected[] = {{w.x0, words[run->second - 1].x1, w.y0, w.y1}, {next.x0, next.x1, next.y0, next.y1}};
      for (size_t line = 0; line < 2; ++line) {
        const Box& b = lineBoxes[line];
        const auto& e = expected[line];
        const double overlap = IoU(b.x0, b.y0, b.x1, b.y1, e.x0, e.yTop, e.x1, e.yBottom);
        const double across = (std::min(b.x1, e.x1) - std::max(b.x0, e.x0)) / (std::max(b.x1, e.x1) - std::min(b.x0, e.x0));
        EXPECT_GE(across, 0.9) << line;
        ++lines;
        if (overlap >= 0.7) ++linesAgreeing;
      }
      boxes += quads.size() / 8;
    }
    std::printf("%s: %zu pages, %zu selections as the reference tool reads them, %zu boxes, %zu of %zu lines with "
                "IoU >= 0.7; drawn: least highlight cover %.2f, least stroke length %.2f\n",
                profile, pages, selectionsAgreeing, boxes, linesAgreeing, lines, leastTinted, leastAcross);
    EXPECT_GE(selectionsAgreeing * 10, pages * 7);
    EXPECT_EQ(pages, kPagesPerProfile);
    // The height of a line's box is the engine's choice of font metrics (see the selection test):
    // counted, with two pages' lines allowed to differ.
    EXPECT_GE(linesAgreeing + 4, lines);
  });
}

}  // namespace
}  // namespace talvoreader::testing
