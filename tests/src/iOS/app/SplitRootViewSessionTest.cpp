// Scripted sessions of the split root view, compared at every resting state with the approved
// screenshots in approved/ beside this test and walked for accessibility: on a tablet both panes
// side by side, each destination selected in turn, a document pushed and popped; on a phone the
// pane closed, dragged open, tapped closed, and the slide to a document and back.
#include <optional>

#include "../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "SplitRootViewTestSupport.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/ScriptPlayer.h"
#include "platform/testing/TestDriver.h"
#include "testkit/ScriptedScreenShots.h"

namespace split_test {
namespace {

class SplitSession : public SplitFixture {
 protected:
  // Compares the whole screen with approved/NAME-DEVICE.png and walks it for accessibility.
  void shot(const std::string& name) {
    Settle(1000);
    mira::testkit::ExpectApprovedScreen(window(), "tests/src/iOS/app/approved", name, GetParam());
  }
  void play(const std::string& script) {
    mira::testkit::PlayScript(window(), script, [this](const std::string& name) { shot(name); });
  }
  void documentThereAndBack() {
    auto doc = make<LoggedController>("Report.pdf", nullptr, mira::platform::Color::rgba(0.93, 0.93, 0.88));
    delegate.goDocument(doc.get(), sources->selected, true);
    shot("split-document");
    root->document()->popViewControllerAnimated(true);
    shot("split-back");
  }
};

class TabletSession : public SplitSession {};

TEST_P(TabletSession, TabletPanesSideBySideThroughEveryDestination) {
  shot("split-documents");
  delegate.insertFileBrowserItem(2);
  for (auto [destination, name] : {std::pair{1u, "split-cloud"}, {2u, "split-outbox"}, {6u, "split-help"},
                                   {0u, "split-documents-again"}}) {
    delegate.selectFileBrowserDestination(destination, true);
    shot(name);
  }
  documentThereAndBack();
}

class PhoneSession : public SplitSession {};

TEST_P(PhoneSession, PhonePaneDraggedOpenTappedClosedAndTheSlideToADocument) {
  play(
      "screenshot split-closed\n"
      "drag 5 300 200 300 400\n"
      "screenshot split-dragged-open\n"
      "tap 280 300\n"
      "screenshot split-tapped-closed\n");
  EXPECT_FALSE(root->fileBrowserLeftPaneVisible());
  documentThereAndBack();
}

INSTANTIATE_TEST_SUITE_P(Tablet, TabletSession, ::testing::Values("tablet"), SplitFixture::DeviceName);
INSTANTIATE_TEST_SUITE_P(Phone, PhoneSession, ::testing::Values("phone"), SplitFixture::DeviceName);

}  // namespace
}  // namespace split_test
