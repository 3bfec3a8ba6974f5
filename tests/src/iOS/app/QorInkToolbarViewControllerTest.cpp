#include "app/QorInkToolbarViewController.h"

#include <gtest/gtest.h>

#include "app/QorCommentsToolbarViewController.h"
#include "platform/uikit/ViewController.h"

namespace talvoreader {
namespace {

using mira::platform::make;

TEST(QorInkToolbarViewController, TheHooksNeedADocumentViewManager) {
  EXPECT_EQ(createInkToolbarController(nullptr), nullptr);
  EXPECT_EQ(createCommentsToolbarController(nullptr), nullptr);
}

// Undo and Redo start disabled and follow what the handler reports; Save and Cancel stay enabled.
TEST(QorInkToolbarViewController, UndoAndRedoStartDisabledAndFollowTheHandler) {
  auto controller = make<mira::ui::ViewController>();
  QorInkToolbarViewController toolbar(controller.get(), nullptr);
  MiraInkNavigationItem* ink = toolbar.navigationItem();
  ASSERT_NE(ink, nullptr);
  EXPECT_FALSE(ink->undoButtonEnabled());
  EXPECT_FALSE(ink->redoButtonEnabled());
  EXPECT_TRUE(ink->saveButton()->enabled && ink->cancelButton()->enabled);
  struct Step {
    bool undo, redo;
  } const steps[] = {{true, false}, {true, true}, {false, true}, {false, false}};
  for (const Step& s : steps) {
    toolbar.setUndoButtonEnabled(s.undo);
    toolbar.setRedoButtonEnabled(s.redo);
    EXPECT_EQ(ink->undoButtonEnabled(), s.undo);
    EXPECT_EQ(ink->redoButtonEnabled(), s.redo);
  }
}

// Either toolbar over a controller that is not the reader's document screen is a program fault.
TEST(QorInkToolbarViewController, PushingOverAnotherControllerStopsTheProgram) {
  auto controller = make<mira::ui::ViewController>();
  EXPECT_DEATH(QorInkToolbarViewController(controller.get(), nullptr).push(), "");
  EXPECT_DEATH(QorCommentsToolbarViewController(controller.get()).push(), "");
}

}  // namespace
}  // namespace talvoreader
