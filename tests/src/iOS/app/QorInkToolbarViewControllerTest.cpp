#include "app/QorInkToolbarViewController.h"

#include <gtest/gtest.h>

#include "platform/uikit/ViewController.h"

namespace talvoreader {
namespace {

using mira::platform::make;

// The ink navigation item takes the document's place while drawing and gives it back; Undo and
// Redo start disabled and follow what the drawing view reports.
TEST(QorInkToolbarViewController, PushShowsTheInkItemAndPopGivesTheDocumentsBack) {
  auto controller = make<mira::ui::ViewController>();
  mira::ui::NavigationItem* shown = controller->navigationItem();
  shown->title = "Document";
  auto back = make<mira::ui::BarButtonItem>("Files", [](mira::ui::BarButtonItem&) {});
  shown->leftBarButtonItems = {back};

  QorInkToolbarViewController toolbar(controller.get(), nullptr, "Draw with your finger");
  MiraInkNavigationItem* ink = toolbar.navigationItem();
  ASSERT_NE(ink, nullptr);
  EXPECT_FALSE(ink->undoItem->enabled);
  EXPECT_FALSE(ink->redoItem->enabled);
  EXPECT_TRUE(ink->doneItem->enabled && ink->cancelItem->enabled);

  toolbar.push();
  EXPECT_EQ(shown->title, "Draw with your finger");
  ASSERT_EQ(shown->leftBarButtonItems.size(), 1u);
  EXPECT_EQ(shown->leftBarButtonItems[0].get(), ink->cancelItem.get());
  ASSERT_EQ(shown->rightBarButtonItems.size(), 3u);
  EXPECT_EQ(shown->rightBarButtonItems[0].get(), ink->doneItem.get());

  struct Step {
    bool undo, redo;
  } const steps[] = {{true, false}, {true, true}, {false, true}, {false, false}};
  for (const Step& s : steps) {
    toolbar.setUndoButtonEnabled(s.undo);
    toolbar.setRedoButtonEnabled(s.redo);
    EXPECT_EQ(ink->undoItem->enabled, s.undo);
    EXPECT_EQ(ink->redoItem->enabled, s.redo);
  }

  toolbar.pop();
  EXPECT_EQ(shown->title, "Document");
  ASSERT_EQ(shown->leftBarButtonItems.size(), 1u);
  EXPECT_EQ(shown->leftBarButtonItems[0].get(), back.get());
  EXPECT_TRUE(shown->rightBarButtonItems.empty());
  toolbar.pop();  // a second pop changes nothing
  EXPECT_EQ(shown->title, "Document");
}

TEST(QorInkToolbarViewController, TheHookNeedsAViewController) {
  EXPECT_EQ(createInkToolbarController(nullptr), nullptr);
}

}  // namespace
}  // namespace talvoreader
