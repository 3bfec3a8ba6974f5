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

// The comments toolbar over a controller that is not the reader's document screen is a program
// fault.
TEST(QorInkToolbarViewController, PushingOverAnotherControllerStopsTheProgram) {
  auto controller = make<mira::ui::ViewController>();
  EXPECT_DEATH(QorCommentsToolbarViewController(controller.get()).push(), "going to be dead soon");
}

}  // namespace
}  // namespace talvoreader
