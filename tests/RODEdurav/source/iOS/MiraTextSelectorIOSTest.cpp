// The text selector and its runnables on the virtual clock: copy puts exactly the selected text on
// the general pasteboard as plain text, logs none of it and clears the selection (leaving the
// pasteboard alone when the engine has no selection, doing nothing when copying is forbidden);
// the markup comment is made from the highlight before the highlight goes; the markup colours
// come from the preferences; handle moves are coalesced, and their late answers are dropped once
// the selection or its view is gone; a kept word range survives later detections.
#include "RODEdurav/source/iOS/MiraTextSelectorIOS.h"

#include <future>
#include <thread>

#include "TextSelectionFixture.h"
#include "talvoreader/QorPrefs.h"
#include "talvoreader/QorRendererClient.h"
#include "testkit/Process.h"

namespace talvoreader::testing {
namespace {

// Page-space points that land on the words of WordsPdf on page 0: kLine is the y they share, the
// others are x. A long press at (kBravo, kLine) selects "bravo", one at (kAlpha, kLine) selects
// "Alpha". The drag tests also need the words in this order from left to right.
constexpr double kLine = 708, kAlpha = 105, kBravo = 175, kCharlie = 250, kDelta = 320;

// A markup tool handler that records the comment it is asked for and reads, on the document
// thread, the selection the engine still has when the creation runs there.
class MarkupRecorder : public PVCommentToolHandler, public PVTextMarkupSelectionClient {
 public:
  explicit MarkupRecorder(PVCommentManager* manager) : PVCommentToolHandler(manager) {}
  uint32_t getSupportedOperations(PVComment*) override { return 0; }
  void setTextSelector(PVTextSelector* selector) override {
    selector_ = selector;
    // The selector is stored before the author check starts, because continueCreation reads it and
    // does nothing while it is null.
    getCommentManager()->verifyAuthorName(this);
  }
  void continueCreation() override {
    if (selector_) selector_->createMarkupComment();
  }
  // Keeps the arguments at once on the calling thread, then posts the read of the engine's
  // highlight to the document thread. Where that read falls in the queue is what the tests
  // measure, so textAtCreation may be looked at only after settle().
  void createMarkupComment(int32_t type, QorPageNum page, float red, float green, float blue, float opacity,
                           const zq::String& author) override {
    made.push_back({type, page, red, green, blue, opacity, std::string(author.view())});
    QorDocument* document = getCommentManager()->getDocViewManager()->getDocument();
    QorThreadManager::postFunctionToBackgroundThread(document, [this, document] {
      textAtCreation = std::string(document->getRendererClient()->getCurrentHighlightText().view());
    });
  }
  struct Made {
    int32_t type;
    QorPageNum page;
    float red, green, blue, opacity;
    std::string author;
  };
  std::vector<Made> made;
  // Tells a read that never ran from one that ran and found no text.
  std::string textAtCreation = "(not run)";

 private:
  // Borrowed, not owned; null until setTextSelector.
  PVTextSelector* selector_ = nullptr;
};

class MiraTextSelectorIOSTest : public TextSelectionFixture {
 public:
  // A point for the calls that take a page position directly, moveHandle and the detect runnable,
  // where longPress goes through a gesture.
  zq::DocPoint pagePoint(double x, double y) {
    zq::DocPoint p;
    p.x = x;
    p.y = y;
    p.page = 0;
    return p;
  }
};

TEST_F(MiraTextSelectorIOSTest, CopyPutsOnlyTheSelectedPlainTextOnThePasteboardAndLogsNone) {
  openSelection(WordsPdf());
  // A known earlier content, so that a copy that never wrote cannot pass for one that did.
  mira::platform::Pasteboard::generalPasteboard()->setString("before");
  ASSERT_TRUE(longPress(0, kCharlie, kLine));
  ASSERT_TRUE(selector().isCopyPermitted());
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  selector().copySelectedText();
  settle();
  // The capture ends only after settle(), so output from the copy's queued work is searched too.
  // It began after the long press, so nothing logged by the selecting itself counts.
  const std::string logged = ::testing::internal::GetCapturedStderr() + ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(Pasteboard(), "charlie");
  // The whole list is compared: a further type beside the plain text would fail here.
  EXPECT_EQ(mira::platform::Pasteboard::generalPasteboard()->pasteboardTypes(),
            std::vector<std::string>{mira::platform::Pasteboard::kUTF8PlainTextType});
  EXPECT_EQ(logged.find("charlie"), std::string::npos) << logged;
  EXPECT_FALSE(selector().isSelectionShown());
  EXPECT_EQ(selectedText(), "");
}

TEST_F(MiraTextSelectorIOSTest, CopyWithoutAnEngineSelectionKeepsThePasteboardAndStillClears) {
  openSelection(WordsPdf());
  mira::platform::Pasteboard::generalPasteboard()->setString("before");
  ASSERT_TRUE(longPress(0, kBravo, kLine));
  // The engine's selection is removed, and the removal settled, before the copy is asked for, so
  // the copy finds no text to put on the pasteboard.
  selector().postRemoveSelection();
  settle();
  selector().copySelectedText();
  settle();
  EXPECT_EQ(Pasteboard(), "before");
  EXPECT_FALSE(selector().isSelectionShown());
}

TEST_F(MiraTextSelectorIOSTest, CopyForbiddenByTheDocumentDoesNothing) {
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  const std::string plain = WriteFile(dir.path / "plain.pdf", WordsPdf());
  const std::string locked = (dir.path / "nocopy.pdf").string();
  // qpdf's --encrypt takes two passwords and a key length, then the restrictions up to "--";
  // --extract=n withdraws the permission to copy text.
  const auto r = mira::testkit::RunProcess(
      {"qpdf", "--encrypt", "", "owner", "256", "--extract=n", "--", plain, locked});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  openSelectionPath(locked);
  mira::platform::Pasteboard::generalPasteboard()->setString("before");
  ASSERT_TRUE(longPress(0, kBravo, kLine));
  EXPECT_FALSE(selector().isCopyPermitted());
  selector().copySelectedText();
  settle();
  EXPECT_EQ(Pasteboard(), "before");
  // A forbidden copy leaves the selection standing, unlike a permitted copy that finds no text,
  // which still clears it.
  EXPECT_TRUE(selector().isSelectionShown());
}

TEST_F(MiraTextSelectorIOSTest, ClearingWithNothingShownLeavesTheEngineSelection) {
  openSelection(WordsPdf());
  ASSERT_TRUE(longPress(0, kBravo, kLine));
  selector().hideSelection();
  EXPECT_EQ(sel->getActiveHandler(), nullptr);
  EXPECT_EQ(selector().getStartHandleView(), nullptr);
  // hideSelection has already taken away the handler and the handle views, but not the engine's
  // selection. Clearing now must not reach the engine either, so "bravo" is still there below.
  selector().clearSelection();
  EXPECT_EQ(selectedText(), "bravo");
}

TEST_F(MiraTextSelectorIOSTest, OneRemovalDropsEveryRegistrationOfAListener) {
  openSelection(WordsPdf());
  PVTextSelectionContextMenuEventListener other;
  selector().addContextMenuEventListener(&other);
  selector().addContextMenuEventListener(&other);
  // One registration from the fixture's handler and two of `other`: adding does not filter
  // duplicates, so a removal that stopped at the first match would leave two.
  ASSERT_EQ(selector().listeners().size(), 3u);
  selector().removeContextMenuEventListener(&other);
  EXPECT_EQ(selector().listeners(), std::vector<PVTextSelectionContextMenuEventListener*>{sel->handler});
}

TEST_F(MiraTextSelectorIOSTest, MarkupCommentIsMadeFromTheHighlightBeforeItGoes) {
  MarkupRecorder* recorder = nullptr;
  // Registered before openSelection, since the factory is called while the document is being
  // opened. The test only borrows the recorder through this pointer.
  PVCommentManager::registerToolHandlerFactory(PVCommentManager::kHandlerTextMarkup, [&](PVCommentManager* m) {
    recorder = new MarkupRecorder(m);
    return recorder;
  });
  openSelection(WordsPdf());
  ASSERT_NE(recorder, nullptr);
  ASSERT_TRUE(longPress(0, kDelta, kLine));
  selector().markupSelection(kCommentToolStrikeOut, 0);
  settle();
  ASSERT_EQ(recorder->made.size(), 1u);
  const MarkupRecorder::Made& m = recorder->made[0];
  const QorColor strikeOut = QorPrefs::shared().get_strikeOutColor();
  EXPECT_EQ(m.type, kCommentToolStrikeOut);
  EXPECT_EQ(m.page, 0);
  // Compared exactly: the colour and opacity must arrive as the preferences hold them, with no
  // rounding or conversion on the way.
  EXPECT_EQ((std::vector<float>{m.red, m.green, m.blue, m.opacity}),
            (std::vector<float>{strikeOut.red, strikeOut.green, strikeOut.blue,
                                QorPrefs::shared().get_strikeOutOpacity()}));
  EXPECT_FALSE(m.author.empty());
  // The check on the order of steps: the read posted by createMarkupComment still found "delta",
  // so it ran ahead of the removal. The other way round it would have recorded no text, while the
  // two checks below would pass all the same.
  EXPECT_EQ(Normalised(recorder->textAtCreation), "delta");
  EXPECT_FALSE(selector().isSelectionShown());
  EXPECT_EQ(selectedText(), "");
}

TEST_F(MiraTextSelectorIOSTest, MarkupPropertiesFollowThePreferences) {
  openSelection(WordsPdf());
  QorPrefs& prefs = QorPrefs::shared();
  // For a type that is not answered, the expected values are the -1 that the outputs start with,
  // so those rows also check that a refusal leaves the outputs untouched. The fourth component of
  // the colour is not compared; the opacity has its own field.
  struct Row {
    int32_t type;
    bool answered;
    QorColor color;
    float opacity;
  } rows[] = {
      {kCommentToolHighlight, true, prefs.get_highlightColor(), prefs.get_highlightOpacity()},
      {kCommentToolStrikeOut, true, prefs.get_strikeOutColor(), prefs.get_strikeOutOpacity()},
      {kCommentToolUnderline, true, prefs.get_underlineColor(), prefs.get_underlineOpacity()},
      {kCommentToolFreeText, false, {-1, -1, -1, 0}, -1},
      {kCommentToolNone, false, {-1, -1, -1, 0}, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    float r = -1, g = -1, b = -1, o = -1;
    zq::String author;
    EXPECT_EQ(selector().getMarkupProperties(row.type, &r, &g, &b, &o, &author), row.answered);
    EXPECT_EQ((std::vector<float>{r, g, b, o}),
              (std::vector<float>{row.color.red, row.color.green, row.color.blue, row.opacity}));
  }
}

TEST_F(MiraTextSelectorIOSTest, AMarkupOfAnotherTypeMakesNothingAndKeepsTheSelection) {
  MarkupRecorder* recorder = nullptr;
  PVCommentManager::registerToolHandlerFactory(PVCommentManager::kHandlerTextMarkup, [&](PVCommentManager* m) {
    recorder = new MarkupRecorder(m);
    return recorder;
  });
  openSelection(WordsPdf());
  ASSERT_TRUE(longPress(0, kDelta, kLine));
  selector().markupSelection(kCommentToolInk, 0);
  // Settled before the checks, so that a creation or removal queued by mistake would have run and
  // would show.
  settle();
  EXPECT_TRUE(recorder->made.empty());
  EXPECT_TRUE(selector().isSelectionShown());
  EXPECT_EQ(selectedText(), "delta");
}

// The end handle dragged through 200 positions while the document thread is busy: only the
// newest position reaches the engine, and the selection is the one for that position.
TEST_F(MiraTextSelectorIOSTest, HandleMovesAreCoalescedToTheNewest) {
  openSelection(WordsPdf());
  ASSERT_TRUE(longPress(0, kAlpha, kLine));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Holds the document thread until release is set, so that all the moves below arrive before it
  // can handle one. The future is shared because the posted function keeps its own copy, and a
  // plain std::future cannot be copied.
  QorThreadManager::postFunctionToBackgroundThread(doc.get(), [released] { released.wait(); });
  constexpr int kSteps = 200;
  // Even steps from 105 to 272, each 167 / 200 = 0.835 wide: the first move goes to 105.835, the
  // last to kCharlie + 22, still within "charlie".
  for (int i = 1; i <= kSteps; ++i)
    selector().moveHandle(false, pagePoint(kAlpha + (kCharlie + 22 - kAlpha) * i / kSteps, kLine));
  // Must come before settle(), which would otherwise wait for work stuck behind the blocked
  // function.
  release.set_value();
  settle();
  // Two leaves room for a position already on its way when the newer ones replaced each other; a
  // count near 200 would mean no coalescing. The lower bound catches the case where no move was
  // applied.
  EXPECT_LE(selector().positionsApplied, 2);
  EXPECT_GE(selector().positionsApplied, 1);
  EXPECT_EQ(selectedText(), "Alpha bravo charlie");
  // The same selection as one move straight to the last position.
  const QorDocRect coalesced = selector().getSelectionRect();
  // The document is opened afresh, so the single move starts from the same state as the drag and
  // the two rectangles can be compared.
  openSelection(WordsPdf());
  ASSERT_TRUE(longPress(0, kAlpha, kLine));
  selector().moveHandle(false, pagePoint(kCharlie + 22, kLine));
  settle();
  EXPECT_EQ(selectedText(), "Alpha bravo charlie");
  EXPECT_EQ((std::vector<double>{coalesced.x0, coalesced.y0, coalesced.x1, coalesced.y1}),
            (std::vector<double>{selector().getSelectionRect().x0, selector().getSelectionRect().y0,
                                 selector().getSelectionRect().x1, selector().getSelectionRect().y1}));
}

TEST_F(MiraTextSelectorIOSTest, LateHandleAnswersAreDropped) {
  struct Row {
    const char* name;
    // What happens between the handle move and its answer.
    std::function<void(MiraTextSelectorIOSTest&)> meanwhile;
    bool shown;
    std::string text;
  } rows[] = {
      {"selection cleared", [](auto& t) { t.selector().clearSelection(); }, false, ""},
      {"new selection", [](auto& t) { ASSERT_TRUE(t.longPress(0, kDelta, kLine)); }, true, "delta"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    openSelection(WordsPdf());
    ASSERT_TRUE(longPress(0, kAlpha, kLine));
    // Read after the long press, so that only an answer to the handle move could raise it.
    const int before = selector().positionsApplied;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    QorThreadManager::postFunctionToBackgroundThread(doc.get(), [released] { released.wait(); });
    selector().moveHandle(false, pagePoint(kCharlie, kLine));
    // Released from another thread because `meanwhile` may itself wait for the document thread, as
    // a long press needs a word detected there; a release placed after it on this thread might
    // never be reached.
    std::thread([&release] { release.set_value(); }).detach();
    row.meanwhile(*this);
    settle();
    EXPECT_EQ(selector().isSelectionShown(), row.shown);
    // An unchanged count shows that the late answer was dropped, not applied and then overwritten,
    // which the text alone could not tell.
    EXPECT_EQ(selector().positionsApplied, before);
    EXPECT_EQ(selectedText(), row.text);
  }
}

TEST_F(MiraTextSelectorIOSTest, UIWorkArrivingAfterTheViewWentDoesNothing) {
  openSelection(WordsPdf());
  mira::platform::Pasteboard::generalPasteboard()->setString("before");
  ASSERT_TRUE(longPress(0, kBravo, kLine));
  selector().copySelectedText();
  selector().moveHandle(false, pagePoint(kDelta, kLine));
  // The selector goes while the answers to the copy and the move are still outstanding; settle()
  // then delivers them with nobody left to take them.
  sel.reset();
  settle();
  EXPECT_EQ(Pasteboard(), "before");
}

TEST_F(MiraTextSelectorIOSTest, AKeptWordRangeOutlivesLaterDetections) {
  openSelection(WordsPdf());
  const GestureID g = QorDocViewManager::nextGestureID();
  // Detects the word at kAlpha and keeps its range under gesture g; the selection itself is made
  // only by HandleLongPressGesture below.
  ASSERT_TRUE(sel->handler->WantsLongPressGesture(g, 0, at(0, kAlpha, kLine)));
  // Another detection makes the renderer free the pair it answered before.
  auto* other = new PVTextDetectRunnable(doc.get(), pagePoint(kDelta, kLine), true, true);
  // Takes a reference before the runnable is posted, so `other` can still be read once the
  // document thread is done with it.
  QorRunnableSmartPtr hold(other);
  QorThreadManager::postToBackgroundThreadAndWait(hold);
  ASSERT_TRUE(other->found());
  // The same gesture id as above, so the handler uses the range it kept. Had it kept only a
  // pointer to the renderer's pair, the detection at kDelta would have spoiled it.
  EXPECT_EQ(sel->handler->HandleLongPressGesture(false, g, kGesturePhaseBegan, 0, at(0, kAlpha, kLine)),
            kGestureHandledStop);
  EXPECT_EQ(selectedText(), "Alpha");
}

}  // namespace
}  // namespace talvoreader::testing
