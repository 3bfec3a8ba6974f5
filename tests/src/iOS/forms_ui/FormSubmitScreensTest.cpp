// The screens of a form submission in each device profile: the confirmation naming the service's
// scheme and host, the progress overlay while the form goes, and the service's answer in an alert,
// compared with the approved images. The request's own route (the window test drives it from the
// push button) is left out: the reply handler is told what the request would tell it.
#include <gtest/gtest.h>

#include <string>

#include "WidgetViewTestSupport.h"
#include "forms/MiraFormhavenProgressHelper.h"
#include "forms/MiraHttpRequest.h"
#include "forms/QorFormhavenForm.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/ProgressOverlay.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"
#include "strings/LocalizedString.h"
#include "testkit/ScriptedScreenShots.h"

namespace talvoreader::testing {
namespace {

// The parameter is a device name. It selects the screen profile, names the test instance and is
// passed on to the comparison with the approved image.
class FormSubmitScreens : public ReaderClockTest, public ::testing::WithParamInterface<const char*> {
 public:
  static std::string DeviceName(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

 protected:
  void SetUp() override {
    ReaderClockTest::SetUp();
    (void)kEnvironment;
    // The profile is saved before it is replaced, and the window is made after, since it takes its
    // size from the screen's bounds. The parameter must be a description the profile lookup knows,
    // as the result is used without a check.
    saved_ = mira::ui::Screen::mainScreen().profile();
    mira::ui::Screen::mainScreen().setProfile(*mira::platform::DeviceProfile::fromDescription(GetParam()));
    window = mira::platform::make<mira::ui::Window>(mira::ui::Screen::mainScreen().bounds());
    root = mira::platform::make<mira::ui::ViewController>();
    mira::ui::SetRootViewController(*window, root.get());
    root->view()->setBackgroundColor(mira::platform::Color::whiteColor());
    window->makeKeyAndVisible();
    settle();
  }
  void TearDown() override {
    // Alerts left by a failed test are dismissed and the clock moved on a second, so that they are
    // gone before the window is released.
    for (mira::ui::AlertView* left : mira::ui::AlertView::visibleAlerts()) left->forceDismiss();
    advance(1000);
    window = nullptr;
    root = nullptr;
    mira::ui::Screen::mainScreen().setProfile(saved_);
    ReaderClockTest::TearDown();
  }
  void expectScreen(const std::string& name) {
    mira::testkit::ExpectScreenMatches("tests/src/iOS/forms_ui/approved", name, GetParam());
  }

  Ref<mira::ui::Window> window;
  Ref<mira::ui::ViewController> root;
  mira::platform::DeviceProfile saved_;
};

TEST_P(FormSubmitScreens, ConfirmationProgressAndAnswer) {
  auto* declined = new QorFormhavenHttpRequest();
  MiraHttpRequest::initRequestOfType("POST", "https://localhost:8443/pdfsubmit?f=form-7#FDF", "first=Ann", declined,
                                     true)
      ->confirmAndSubmitRequest();
  advance(1000);
  expectScreen("form-submit-confirmation");
  auto alerts = mira::ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  // The confirmation is answered with its cancel button. It has to disappear before the second
  // half, which again expects exactly one alert.
  alerts[0]->dismissWithClickedButtonIndex(alerts[0]->cancelButtonIndex(), false);
  advance(1000);
  EXPECT_TRUE(mira::ui::AlertView::visibleAlerts().empty());

  auto* reply = new QorFormhavenHttpRequest();
  // The handler is driven in the order of a real answer: started, content type, data, finished.
  // The overlay shows after the first and must be gone after the last.
  reply->started();
  advance(1000);
  ASSERT_TRUE(MiraFormhavenProgressHelper::shownOverlay());
  EXPECT_EQ(MiraFormhavenProgressHelper::shownOverlay()->labelText(), PVGetLocalizedString("IDS_FHV_PROGRESS"));
  expectScreen("form-submit-progress");
  reply->contentType = QorFormhavenForm::kAnswerType;
  // A small FDF answer with a single field; the alert must show that field's value, not the raw
  // text.
  const std::string answer = "%FDF-1.2\n1 0 obj\n<< /FDF << /Fields [ << /T (message) /V (Received 5 values) >> ] >> >>";
  reply->responseData(reinterpret_cast<const uint8_t*>(answer.data()), static_cast<uint32_t>(answer.size()));
  reply->finished();
  advance(1000);
  EXPECT_FALSE(MiraFormhavenProgressHelper::shownOverlay());
  // The list fetched earlier is a snapshot from the confirmation, so it is fetched again for the
  // answer's alert.
  alerts = mira::ui::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0]->message(), "Received 5 values");
  expectScreen("form-submit-answer");
}

// A device added here also needs approved images of its three screens.
INSTANTIATE_TEST_SUITE_P(Devices, FormSubmitScreens, ::testing::Values("tablet", "phone"), FormSubmitScreens::DeviceName);

}  // namespace
}  // namespace talvoreader::testing
