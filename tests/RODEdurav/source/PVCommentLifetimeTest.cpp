// Who owns an engine comment while changes travel to the document thread: a change queued behind
// the deletion of its comment, or behind the page's comment list being read again, is dropped and
// touches no freed memory; a document view closed with many changes still queued leaves them to
// run with what they carry; and many changes posted while the UI thread hit-tests and deselects
// (a stress run for the thread sanitizer).
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "CommentFixture.h"
#include "RODEdurav/source/PVCommentRunnables.h"
#include "RODEdurav/source/PVSaveModifiedDocument.h"
#include "vellodoc/PDFCommentManager.h"
#include "vellodoc/PDFDocument.h"

namespace talvoreader::testing {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

class PVCommentLifetimeTest : public CommentFixture {
 protected:
  // Holds the document thread until release(); a forgotten release ends the hold after 20 s.
  void hold() {
    gate_ = std::promise<void>();
    auto done = gate_.get_future().share();
    QorThreadManager::postFunctionToBackgroundThread(nullptr, [done] { done.wait_for(std::chrono::seconds(20)); });
  }
  void release() { gate_.set_value(); }
  static void post(QorRunnable* r) { QorThreadManager::postToBackgroundThread(QorRunnableSmartPtr(r)); }

 private:
  std::promise<void> gate_;
};

TEST_F(PVCommentLifetimeTest, ChangesQueuedBehindADeletionAreDropped) {
  openFixture();
  PVComment* c = press(0, 350, 150);
  ASSERT_NE(c, nullptr);
  std::weak_ptr<zqdoc::Comment> watch = c->getSharedComment();
  PVEngineComment owner = c->getSharedComment();
  const QorRealRect r{300, 100, 400, 200};
  hold();
  post(new PVDeleteCommentRunnable(doc.get(), owner, 0));
  post(new PVSetColorForCommentRunnable(doc.get(), owner, 0, 1, 0, r, 0));
  post(new PVSetOpacityForCommentRunnable(doc.get(), owner, 0.5f, r, 0));
  post(new PVSetStrokeWidthForCommentRunnable(doc.get(), owner, 3, r, 0));
  post(new PVUpdateCommentRectRunnable(doc.get(), owner, {10, 10, 50, 50}, 0));
  post(new PVHideCommentRunnable(doc.get(), owner, true));
  post(new PVHideCommentRunnable(doc.get(), owner, false));
  post(new PVCommentUpdateContentRunnable(doc.get(), owner, "late"));
  post(new PVDeleteCommentRunnable(doc.get(), owner, 0));
  // The UI side lets go of every reference before the document thread runs any of it.
  owner.reset();
  cm().deActivateCommentAndTool();
  EXPECT_FALSE(watch.expired());
  CaptureStderr();
  release();
  settle();
  const std::string warnings = GetCapturedStderr();
  EXPECT_NE(warnings.find("no longer on its page is dropped"), std::string::npos);
  // The last reference went with the last runnable, on the document thread.
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(look(0, 350, 150));
  EXPECT_FALSE(look(0, 30, 30));
  ASSERT_EQ(saveModifiedDocumentTo(doc.get(), (dir.path / "out.pdf").string()), PVSaveResult::kSaved);
  EXPECT_EQ(AnnotSubtypes((dir.path / "out.pdf").string(), 0).size(), 6u);
}

TEST_F(PVCommentLifetimeTest, ChangesQueuedBehindAPageListReadAgainAreDropped) {
  openFixture();
  PVComment* c = press(0, 350, 150);
  ASSERT_NE(c, nullptr);
  std::weak_ptr<zqdoc::Comment> watch = c->getSharedComment();
  PVCommentToolHandler* h = cm().getToolHandlerForComment(c);
  hold();
  QorThreadManager::postFunctionToBackgroundThread(doc.get(), [d = doc.get()] {
    static_cast<vellodoc::PDFDocument*>(d->GetDocument())->commentManager()->destroyPDFCommentsListForPage(0);
  });
  QorRect v;
  h->getCommentBoundingRectInScreenSpace(c, v);
  h->updateCommentRect(c, {v.x0 + 50, v.y0, v.x1 + 50, v.y1}, false);
  h->setColor(c, 0, 1, 0, v);  // deselects: the wrapper goes, its reference is posted
  CaptureStderr();
  release();
  settle();
  EXPECT_NE(GetCapturedStderr().find("no longer on its page is dropped"), std::string::npos);
  EXPECT_TRUE(watch.expired());
  // The annotation itself is as it was, and a new press finds it again.
  const auto seen = look(0, 350, 150);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->rect, (QorRealRect{300, 100, 400, 200}));
  EXPECT_FLOAT_EQ(seen->blue, 1);
}

TEST_F(PVCommentLifetimeTest, ViewClosedWithTwoHundredChangesQueued) {
  openFixture();
  const auto [c, h, v] = pressToEdit(0, 350, 150);
  ASSERT_NE(c, nullptr);
  std::weak_ptr<zqdoc::Comment> watch = c->getSharedComment();
  hold();
  for (int i = 1; i <= 200; ++i) {
    switch (i % 4) {
      case 0: h->hideComment(c); break;
      case 1: h->showComment(c); break;
      default: h->updateCommentRect(c, {v.x0 + i, v.y0, v.x1 + i, v.y1}, false); break;
    }
  }
  EXPECT_TRUE(cm().isCommentActive());
  // The view, its comment manager, handlers and wrapper go while all of it waits.
  view.reset();
  release();
  settle();
  // Only the page's own list holds the comment now.
  EXPECT_EQ(watch.use_count(), 1);
  // Every change ran with what it carried: the last move (i = 198) is in the document.
  const std::string out = (dir.path / "closed.pdf").string();
  ASSERT_EQ(saveModifiedDocumentTo(doc.get(), out), PVSaveResult::kSaved);
  openPath(out);
  view->setZoomAndScrollOffset(1.0, 0, 0);
  settle();
  const auto seen = look(0, 350 + 198, 150);
  ASSERT_TRUE(seen);
  EXPECT_NEAR(seen->rect.x0, 300 + 198, 1);
  EXPECT_EQ(seen->type, kCommentToolInk);
}

TEST_F(PVCommentLifetimeTest, ThousandChangesWhileTheUIThreadHitTestsAndDeselects) {
  openFixture();
  int posted = 0;
  int round = 0;
  while (posted < 1000) {
    const auto [c, h, v] = pressToEdit(0, 350, 150);
    ASSERT_NE(c, nullptr) << posted;
    // The comment goes back and forth and ends where it was.
    for (int i = 0; i < 8; ++i, ++posted) {
      const int dx = (i % 2) ? 0 : 3;
      h->updateCommentRect(c, {v.x0 + dx, v.y0, v.x1 + dx, v.y1}, false);
    }
    switch (round++ % 3) {
      case 0: h->setOpacity(c, 0.5f, v), ++posted; break;
      case 1: h->setStrokeWidth(c, 2, v), ++posted; break;
      default: cm().deActivateComment(); break;
    }
    EXPECT_FALSE(cm().isCommentActive());
    // A question of another gesture while the changes may still run.
    EXPECT_NE(hit(0, 110, 610), nullptr);
    cm().releaseHitComment();
  }
  settle();
  const auto seen = look(0, 350, 150);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->type, kCommentToolInk);
}

}  // namespace
}  // namespace talvoreader::testing
