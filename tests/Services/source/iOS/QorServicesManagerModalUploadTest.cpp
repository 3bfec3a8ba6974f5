// The services manager's progress overlay and the store's error reasons: the overlay is made once
// over the root view controller's view (determinate ring, minimum width 228, "tap to cancel"); a tap
// on the dimmed area changes nothing; a tap inside the box runs the action of the current showing
// only, so after an upload's overlay a link's tap never cancels uploads.
#include <gtest/gtest.h>

#include <chrono>

#include "Services/QorServicesManager.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "strings/LocalizedString.h"

namespace {

using mira::platform::Point;

// Turns the main loop for the time.
void RunFor(double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until)
    mira::platform::RunLoop::main().runMode(mira::platform::RunLoopMode::Default,
                                            mira::platform::Clock::shared().now() + 0.005);
}

class QorServicesManagerModalUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = mira::platform::make<mira::ui::Window>(mira::ui::Screen::mainScreen().bounds());
    window_->makeKeyAndVisible();
    root_ = mira::platform::make<mira::ui::ViewController>();
    mira::ui::SetRootViewController(*window_, root_.get());
    window_->layoutIfNeeded();
    manager().setModalUploadCanceled(false);
    manager().setCreatePublicLinkCancelled(false);
  }
  void TearDown() override {
    manager().hideHud();
    window_ = nullptr;
  }
  static QorServicesManager& manager() { return QorServicesManager::shared(); }
  // The overlay laid out and shown.
  MiraModalProgressHUD& Shown(const std::string& text, QorServicesManager::HudCancelAction action) {
    manager().showHudWithText(text, action);
    window_->layoutIfNeeded();
    RunFor(0.4);
    return *manager().progressHud();
  }
  Point BoxCentre(MiraModalProgressHUD& hud) {
    const auto box = hud.boxFrame();
    return hud.convertPointToView({box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2}, window_.get());
  }
  void Tap(Point p) {
    mira::platform::TestDriver(*window_).tap(p);
    RunFor(0.1);
  }

  mira::platform::Ref<mira::ui::Window> window_;
  mira::platform::Ref<mira::ui::ViewController> root_;
};

TEST_F(QorServicesManagerModalUploadTest, TheOverlayIsMadeOnceWithItsRingWidthAndCancelText) {
  MiraModalProgressHUD& first = Shown("Uploading", &QorServicesManager::hudWasCanceled);
  EXPECT_EQ(first.superview(), root_->view());
  EXPECT_EQ(first.mode, mira::ui::ProgressOverlayMode::Determinate);
  EXPECT_EQ(first.minSize.width, 228);
  EXPECT_EQ(first.labelText(), "Uploading");
  EXPECT_EQ(first.detailsLabelText(), talvoreader::QorGetLocalizedString("IDS_TAP_TO_CANCEL_STR"));
  EXPECT_TRUE(first.taskInProgress);
  first.setProgress(0.5);
  manager().hideHud();
  EXPECT_FALSE(first.taskInProgress);
  EXPECT_EQ(first.progress(), 0);
  MiraModalProgressHUD& again = Shown("Making a link", &QorServicesManager::createLinkHudWasCanceled);
  EXPECT_EQ(&again, &first);
  EXPECT_EQ(again.labelText(), "Making a link");
}

TEST_F(QorServicesManagerModalUploadTest, OnlyATapInsideTheBoxRunsTheCurrentShowingsAction) {
  MiraModalProgressHUD& hud = Shown("Uploading", &QorServicesManager::hudWasCanceled);
  // The dimmed corner: nothing.
  Tap({4, window_->bounds().size.height - 4});
  EXPECT_TRUE(hud.isShowing());
  EXPECT_FALSE(manager().modalUploadCanceled());
  EXPECT_FALSE(manager().createPublicLinkCancelled());
  // Inside: the upload's cancel sets both flags and hides the overlay.
  Tap(BoxCentre(hud));
  RunFor(0.5);
  EXPECT_FALSE(hud.isShowing());
  EXPECT_TRUE(manager().modalUploadCanceled());
  EXPECT_TRUE(manager().createPublicLinkCancelled());

  // The reused overlay of a link step: its tap cancels the link alone, once.
  manager().setModalUploadCanceled(false);
  manager().setCreatePublicLinkCancelled(false);
  MiraModalProgressHUD& link = Shown("Making a link", &QorServicesManager::createLinkHudWasCanceled);
  ASSERT_EQ(&link, &hud);
  Tap(BoxCentre(link));
  EXPECT_TRUE(manager().createPublicLinkCancelled());
  EXPECT_FALSE(manager().modalUploadCanceled());
}

TEST(QorServicesManagerErrorReasonTest, TheStoresThreeCodesExactlyAndNothingElse) {
  const struct {
    const char* code;
    const char* key;
  } cases[] = {{"QuotaExceeded", "IDS_CLOUD_UPLOAD_QUOTA_ERROR"},
               {"VirusDetected", "IDS_CLOUD_UPLOAD_VIRUS_ERROR"},
               {"MissingParameter", "IDS_CLOUD_FILE_NOT_FOUND"},
               {"quotaexceeded", nullptr},
               {"InjectedFault", nullptr},
               {"", nullptr}};
  for (const auto& c : cases) {
    const auto reason = QorServicesManager::errorReasonFromCode(c.code);
    if (c.key) {
      EXPECT_EQ(reason, talvoreader::QorGetLocalizedString(c.key)) << c.code;
    } else {
      EXPECT_EQ(reason, std::nullopt) << c.code;
    }
  }
}

}  // namespace
