// Text selection on real pages, in both device profiles, against `pdftotext -bbox`: on the first
// text page of corpus files, a long press on a word selects it (its selection rectangle spans the
// word's box across the line and covers it with an intersection over union of at least 0.7 on all
// pages but one, whose font the two tools measure differently in height; the handles stand at its
// two ends); dragging
// the end handle to the end of the second word after it selects the three words; Copy puts that
// text on the pasteboard; a tap clears the selection and the engine's highlight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "CorpusWordsFixture.h"
#include "TextSelectionFixture.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"

namespace talvoreader::testing {


namespace {

using mira::testkit::Corpus;
using mira::testkit::CorpusFile;

constexpr size_t kPagesPerProfile = 10;

bool SameLine(const Word& a, const Word& b) {
  return std::abs(a.y0 - b.y0) < 0.3 * (a.y1 - a.y0) && b.x0 > a.x1;
}

// The first run of three plain words on one line, from a third of the way into the page.
std::optional<size_t> ChooseRun(const std::vector<Word>& words) {
  for (size_t i = words.size() / 3; i + 2 < words.size(); ++i)
    if (PlainWord(words[i]) && PlainWord(words[i + 1]) && PlainWord(words[i + 2]) && SameLine(words[i], words[i + 1]) &&
        SameLine(words[i + 1], words[i + 2]))
      return i;
  return std::nullopt;
}

double IoU(const QorDocRect& a, double x0, double y0, double x1, double y1) {
  return talvoreader::testing::IoU(a.x0, a.y0, a.x1, a.y1, x0, y0, x1, y1);
}

class PVTextSelectionCorpusTest : public CorpusWordsFixture {
 public:
  PVTextSelectionCorpusTest() : CorpusWordsFixture({"pdftotext"}) {}
  // The handles of a one-word selection with the rectangle r stand at the word's own line, in the
  // points of the view they lie in: each pole runs down the line, the start knob stands right above
  // the line's top-left corner and the end knob hangs right below its bottom-right corner, neither
  // a line away from it.
  void ExpectKnobsAtTheLine(const QorDocRect& r) {
    const double s = zqdev::mainScreenScale();
    const zq::RealPoint a = sel->pagePointToGalley({r.x0, r.y1}, 0), b = sel->pagePointToGalley({r.x1, r.y0}, 0);
    const double left = std::min(a.x, b.x) / s, right = std::max(a.x, b.x) / s;
    const double top = std::min(a.y, b.y) / s, bottom = std::max(a.y, b.y) / s;
    for (const bool start : {true, false}) {
      SCOPED_TRACE(start ? "start handle" : "end handle");
      PVUITextGrabberHandle* h = handle(start);
      ASSERT_NE(h, nullptr);
      ASSERT_EQ(h->rotation(), start ? 0 : 180);
      h->layoutIfNeeded();
      const mira::platform::Rect f = h->frame();
      const mira::platform::Rect icon = h->iconView()->frame().offsetBy(f.origin.x, f.origin.y);
      const mira::platform::Rect pole = h->grabberPoleView()->frame().offsetBy(f.origin.x, f.origin.y);
      ASSERT_GT(icon.size.height, 0) << "no knob image";
      // One point of slack for the whole pixels the frame is made of.
      EXPECT_NEAR(icon.origin.x + icon.size.width / 2, start ? left : right, 1.0);
      EXPECT_NEAR(pole.origin.y, top, 1.0);
      EXPECT_NEAR(pole.origin.y + pole.size.height, bottom, 1.0);
      if (start) {
        EXPECT_NEAR(icon.origin.y + icon.size.height, top, 1.0);
        EXPECT_GE(icon.origin.y, top - kKnobReach) << "the start knob stands a line above the word";
      } else {
        EXPECT_NEAR(icon.origin.y, bottom, 1.0);
        EXPECT_LE(icon.origin.y + icon.size.height, bottom + kKnobReach) << "the end knob hangs a line below the word";
      }
    }
  }
  // How far a knob may reach beyond the line it marks, in points: about its own size.
  static constexpr double kKnobReach = 14;
};

TEST_F(PVTextSelectionCorpusTest, WordsHandleDragsCopyAndTapAgreeWithPdftotext) {
  forEachScreenProfile([&](const char* profile, int32_t width, int32_t height) {
    size_t pages = 0, wordsAgreeing = 0, boxesAgreeing = 0, dragsAgreeing = 0;
    for (const CorpusFile& f : Corpus()) {
      if (pages == kPagesPerProfile) break;
      auto flag = [&](const char* key) { return f.facts.contains(key) && f.facts[key].is_boolean() && f.facts[key].get<bool>(); };
      if (flag("encrypted") || flag("broken") || f.expected_pages() < 1) continue;
      const std::vector<Word> words = ReferenceWords(f);
      const std::optional<size_t> run = ChooseRun(words);
      if (!run) continue;
      openSelectionPath(f.path.string(), width, height);
      if (!sel || sel->getPageGeometry(0).rotation != 0) continue;
      SCOPED_TRACE(f.rel);
      ++pages;
      const Word& w = words[*run];
      const Word& last = words[*run + 2];
      const zq::DocPoint centre = pagePoint((w.x0 + w.x1) / 2, (w.y0 + w.y1) / 2);
      // A long press on the word.
      ASSERT_TRUE(longPress(0, centre.x, centre.y)) << w.text;
      ASSERT_TRUE(selector().isSelectionShown());
      EXPECT_EQ(selectedText(), w.text);
      const zq::DocPoint lo = pagePoint(w.x0, w.y1), hi = pagePoint(w.x1, w.y0);
      const double overlap = IoU(selector().getSelectionRect(), lo.x, lo.y, hi.x, hi.y);
      // Across the line the two agree closely; the height of a line's boxes is the engine's choice
      // of font metrics (the full size of a standard font where the reference tool takes its
      // ascent and descent), so the overlap of the boxes is counted rather than required.
      const QorDocRect r = selector().getSelectionRect();
      const double across = (std::min(r.x1, hi.x) - std::max(r.x0, lo.x)) / (std::max(r.x1, hi.x) - std::min(r.x0, lo.x));
      EXPECT_GE(across, 0.9) << w.text;
      // The handles stand at the word's two ends.
      const double slack = 0.35 * (w.y1 - w.y0);
      EXPECT_NEAR(handle(true)->grabberFirstPointInDocSpace().x, lo.x, slack);
      EXPECT_NEAR(handle(false)->grabberFirstPointInDocSpace().x, hi.x, slack);
      ExpectKnobsAtTheLine(r);
      if (selectedText() == w.text) ++wordsAgreeing;
      if (overlap >= 0.7) ++boxesAgreeing;
      // The end handle to the last letter of the second word after it.
      const double letter = (last.x1 - last.x0) / double(last.text.size());
      selector().moveHandle(false, pagePoint(last.x1 - letter / 3, (last.y0 + last.y1) / 2));
      settle();
      const std::string expected = w.text + " " + words[*run + 1].text + " " + last.text;
      EXPECT_EQ(selectedText(), expected);
      if (selectedText() == expected) ++dragsAgreeing;
      // Copy, then a tap.
      mira::platform::Pasteboard::generalPasteboard()->setString("before");
      selector().copySelectedText();
      settle();
      EXPECT_EQ(Normalised(Pasteboard()), expected);
      EXPECT_FALSE(selector().isSelectionShown());
      ASSERT_TRUE(longPress(0, centre.x, centre.y));
      tap(0, centre.x, centre.y);
      EXPECT_FALSE(selector().isSelectionShown());
      EXPECT_EQ(selectedText(), "");
    }
    std::printf("%s: %zu pages, words agreeing %zu, boxes with IoU >= 0.7 %zu, handle drags agreeing %zu\n",
                profile, pages, wordsAgreeing, boxesAgreeing, dragsAgreeing);
    EXPECT_EQ(pages, kPagesPerProfile);
    EXPECT_GE(boxesAgreeing + 1, pages);
  });
}

}  // namespace
}  // namespace talvoreader::testing
