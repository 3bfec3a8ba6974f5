// The system share sheet on both device profiles: where it shows, the toolbar-fade hold from
// presentation to completion (phone) or while on screen (tablet), the force-dismiss-modals request
// closing it at once, and the mail subject of the items.
#include "reader_ios_src/MiraShareAction.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "../../../BuildingBlocks/iOS/UIKit/ModalTestSupport.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/MiraUIPopoverController.h"
#include "LibraryTestSupport.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/uikit/Screen.h"
#include "strings/LocalizedString.h"

namespace {

using mira::platform::URL;

// The name holds a space and a bare percent sign on purpose. A subject built from the escaped URL
// text would carry %20 for the space, so the two find checks together demand the readable name.
TEST(MiraShareServiceItem, OnlyTheMailActivityGetsASubjectWithThePlainFileName) {
  (void)library_test::app();
  auto file = MiraShareServiceItem::initWithURL(URL::fileURLWithPath("/tmp/Annual report 100%.pdf"));
  const std::optional<std::string> subject = file->subjectForActivityType(MiraActivityTypeMail);
  ASSERT_TRUE(subject);
  EXPECT_NE(subject->find("Annual report 100%.pdf"), std::string::npos) << *subject;
  EXPECT_EQ(subject->find("%20"), std::string::npos) << *subject;
  for (const char* other : {mira::ui::ActivityTypePrint, mira::ui::ActivityTypeCopyToFolder, ""})
    EXPECT_FALSE(file->subjectForActivityType(other)) << other;
  EXPECT_EQ(file->activityItem().kind, mira::ui::ActivityItem::Kind::File);
  // The item carries the plain path for a file, not the text of its URL.
  EXPECT_EQ(file->activityItem().value, "/tmp/Annual report 100%.pdf");

  // A public link without a signed-in user has no subject.
  auto link = MiraShareServiceItem::initWithURL(*URL::URLWithString("https://example.com/s/abc"));
  // Mail is the activity that did give the file a subject, so the empty answer here comes from the
  // link and not from the activity.
  EXPECT_FALSE(link->subjectForActivityType(MiraActivityTypeMail));
  EXPECT_EQ(link->activityItem().kind, mira::ui::ActivityItem::Kind::URL);
  EXPECT_EQ(link->itemForActivityType(mira::ui::ActivityTypePrint), link->url);
}

// The share action is a shared object that outlives each test, so a sheet or popover left in it
// would reach the next one. Setup and teardown keep every test on its own screen.
class ShareSheetTest : public toolkit_test::DeviceProfileTest {
 protected:
  void SetUp() override {
    (void)library_test::app();
    screen_.emplace(GetParam());
  }
  void TearDown() override {
    // The order matters: the sheet is dismissed while its screen still exists, the clock runs so
    // the dismissal can finish, then the popover is let go, and the screen goes last.
    MiraShareAction::shared().dismissShareViewController();
    run(1000);
    MiraShareAction::shared().shareItemsPopoverController = nullptr;
    screen_.reset();
  }
  void run(double ms) { mira::platform::Clock::shared().advance(ms); }
  mira::ui::ViewController& root() { return *screen_->root; }
  void share() {
    MiraShareAction::shared().shareItems({MiraShareServiceItem::initWithURL(URL::fileURLWithPath("/tmp/a.pdf"))}, {},
                                         {mira::ui::ActivityTypePrint}, mira::platform::Rect::make(10, 10, 40, 40),
                                         root().view(), "PDF", "File");
    run(1000);
  }
  // False both when there is no sheet and when one exists but has not appeared or has already
  // gone.
  bool onScreen() const {
    auto sheet = MiraShareAction::shared().activityViewController();
    return sheet && sheet->isAppeared();
  }

 private:
};

TEST_P(ShareSheetTest, ShowsWhereTheDeviceShowsItAndHoldsTheToolbarFade) {
  share();
  auto sheet = MiraShareAction::shared().activityViewController();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(onScreen());
  EXPECT_EQ(sheet->excludedActivityTypes, std::vector<std::string>{mira::ui::ActivityTypePrint});
  // On the tablet the sheet sits in a popover kept by the share action; on the phone the root
  // controller presents it directly. Each branch therefore looks in a different place.
  if (tablet()) {
    ASSERT_NE(MiraShareAction::shared().shareItemsPopoverController, nullptr);
    EXPECT_TRUE(MiraShareAction::shared().shareItemsPopoverController->isPopoverVisible());
    EXPECT_EQ(MiraShareAction::shared().shareItemsPopoverController->orientationChangeBehavior,
              MiraBaseUIPopoverController::OrientationChangeNothing);
  } else {
    EXPECT_EQ(root().presentedViewController(), sheet.get());
  }
  EXPECT_TRUE(MiraPreventToolbarFade::isPrevented());
  EXPECT_NE(sheet->forceDismissModalsNotificationObserver, nullptr);

  // Cancelling closes the sheet by itself and releases the hold.
  sheet->cancel();
  run(1000);
  EXPECT_FALSE(onScreen());
  EXPECT_FALSE(MiraPreventToolbarFade::isPrevented());
  EXPECT_EQ(sheet->forceDismissModalsNotificationObserver, nullptr);
}

TEST_P(ShareSheetTest, ForceDismissModalsClosesTheSheetAtOnce) {
  share();
  ASSERT_TRUE(onScreen());
  UIApplication_QorUtils::forceDismissModals();
  // No animation: gone without the clock moving.
  EXPECT_FALSE(onScreen());
  // Only the phone presents from the root controller, so only there does an empty presentation say
  // anything about the closing.
  if (!tablet()) {
    EXPECT_EQ(root().presentedViewController(), nullptr);
  }
  // The hold on the toolbars is checked after the clock has run, unlike the sheet itself, which
  // must be gone before.
  run(1000);
  EXPECT_FALSE(MiraPreventToolbarFade::isPrevented()) << "the toolbars may fade again";
}

INSTANTIATE_TEST_SUITE_P(Devices, ShareSheetTest, ::testing::Values("tablet", "phone"), ShareSheetTest::DeviceName);

}  // namespace
