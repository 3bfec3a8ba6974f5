// What a person sees of the selection box on a page, in both device profiles: the box with its four
// corner grabbers, with the two middle grabbers, without grabbers; a drawing's corner dragged
// nearly along the diagonal, with the dashed line of the snap while the finger is down; and the
// guide lines with their labels while a box that shows them is dragged. The touches go through the
// window as a finger's do.
#include "ApprovedShot.h"
#include "RODEdurav/source/iOS/PVGSVRulers.h"
#include "RODEdurav/source/iOS/PVGenericSelectionView.h"
#include "StickyNoteTestSupport.h"
#include "ToolkitNames.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Screen.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"
#include "testkit/Corpus.h"

namespace talvoreader::testing {
namespace {

using mira::ui::TouchPhase;

class PVGenericSelectionViewScreenTest : public StickyNoteFixture {
 protected:
  void SetUp() override {
    StickyNoteFixture::SetUp();
    previousProfile = mira::ui::Screen::mainScreen().profile();
    sharedApp().resourceBundle =
        mira::platform::Bundle::bundleWithPath(mira::testkit::AppBundleDir() + "/RODEduravResources.bundle");
  }
  void TearDown() override {
    driver.reset();
    box = nullptr;
    shotWindow = nullptr;
    mira::ui::Screen::mainScreen().setProfile(previousProfile);
    StickyNoteFixture::TearDown();
  }
  // The fixture's page in a window of the profile's screen, under a white page container.
  void showPage(const mira::platform::DeviceProfile& profile) {
    mira::ui::Screen::mainScreen().setProfile(profile);
    const Rect screen = mira::ui::Screen::mainScreen().bounds();
    open(AnnotatedPdf({CommentFixturePage()}));
    controller = mira::platform::make<TestDocController>(view.get());
    controller->view()->setFrame(screen);
    view->setDocViewController(controller.get());
    shotWindow = mira::platform::make<mira::ui::Window>(screen);
    shotWindow->makeKeyAndVisible();
    container = mira::platform::make<mira::ui::View>(screen);
    container->setBackgroundColor(mira::platform::Color::white(0.95));
    shotWindow->addSubview(container.get());
    PVCommentUIServices s = commentUIServices();
    s.pagesView = [this](QorDocViewManager*) { return container.get(); };
    setCommentUIServices(std::move(s));
    driver = std::make_unique<mira::platform::TestDriver>(*shotWindow);
  }
  // A box over `content` (points of the container) with a light picture inside.
  void addBox(const Rect& content, int32_t resizeType, bool moveable, bool rulers, PVCommentToolHandler* handler) {
    auto picture = mira::platform::make<mira::ui::View>(Rect{});
    picture->setBackgroundColor(mira::platform::Color::rgba(0.85, 0.9, 1.0));
    box = mira::platform::make<::PVGenericSelectionView>(content, picture.get(), handler, view.get(), 0, Point{},
                                                         resizeType, moveable, rulers);
    container->addSubview(box.get());
    driver->settle();
  }
  void check(const std::string& name) {
    shotWindow->layoutIfNeeded();
    ExpectApprovedShot(*shotWindow, name);
  }
  // A finger down at `from`, moved to `to` in steps, and held there.
  void press(Point from, Point to) {
    driver->send({{0, TouchPhase::Began, from}});
    for (int i = 1; i <= 12; ++i) {
      driver->wait(16);
      const double t = i / 12.0;
      driver->send({{0, TouchPhase::Moved, {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t}}});
    }
    driver->settle();
  }
  void lift(Point at) {
    driver->send({{0, TouchPhase::Ended, at}});
    driver->settle();
  }

  mira::platform::DeviceProfile previousProfile;
  mira::platform::Ref<mira::ui::Window> shotWindow;
  mira::platform::Ref<mira::ui::View> container;
  mira::platform::Ref<TestDocController> controller;
  mira::platform::Ref<::PVGenericSelectionView> box;
  std::unique_ptr<mira::platform::TestDriver> driver;
};

const struct {
  const char* name;
  mira::platform::DeviceProfile profile;
} kBoxProfiles[] = {{"tablet", mira::platform::DeviceProfile::tablet()}, {"phone", mira::platform::DeviceProfile::phone()}};

TEST_F(PVGenericSelectionViewScreenTest, TheBoxWithCornerGrabbersMiddleGrabbersOrNone) {
  const struct {
    const char* name;
    int32_t resizeType;
  } types[] = {{"corners", 0}, {"middle", 1}, {"none", 2}};
  for (const auto& p : kBoxProfiles) {
    for (const auto& t : types) {
      SCOPED_TRACE(std::string(p.name) + " " + t.name);
      showPage(p.profile);
      addBox(Rect::make(60, 160, 180, 90), t.resizeType, true, false, nullptr);
      check(std::string("selection-box-") + t.name + "-" + p.name);
    }
  }
}

TEST_F(PVGenericSelectionViewScreenTest, ADrawingsCornerSnapsAlongTheDiagonalWithADashedLine) {
  for (const auto& p : kBoxProfiles) {
    SCOPED_TRACE(p.name);
    showPage(p.profile);
    PVCommentToolHandler* ink = cm().getToolHandlerForType(kCommentToolInk);
    ASSERT_TRUE(ink && ink->wantsViewSnapping());
    addBox(Rect::make(60, 160, 180, 90), 0, true, false, ink);
    // The right-bottom grabber (6 points beyond the content's corner), 40 points right and 17 down:
    // nearly the 2:1 of the start.
    const Point grabber{60 + 180 + 6, 160 + 90 + 6};
    press(grabber, {grabber.x + 40, grabber.y + 17});
    EXPECT_EQ(box->snapDirection(), kPVGSVSnapDiagonal);
    const Rect c = box->contentRect();
    EXPECT_NEAR(c.size.width / c.size.height, 2.0, 0.02);
    EXPECT_NEAR(c.origin.x, 60, 0.5);
    EXPECT_NEAR(c.origin.y, 160, 0.5);
    check(std::string("selection-box-snapped-") + p.name);
    lift({grabber.x + 40, grabber.y + 17});
    EXPECT_EQ(box->snapDirection(), kPVGSVSnapNone);
    EXPECT_TRUE(box->moveResizeInitiated());
  }
}

TEST_F(PVGenericSelectionViewScreenTest, GuideLinesFollowABoxThatShowsThem) {
  for (const auto& p : kBoxProfiles) {
    SCOPED_TRACE(p.name);
    showPage(p.profile);
    addBox(Rect::make(60, 160, 180, 90), 2, true, true, nullptr);
    const Point from{150, 205};
    press(from, {from.x + 30, from.y + 40});
    ASSERT_TRUE(box->rulers());
    EXPECT_TRUE(box->rulersVisible());
    EXPECT_FALSE(box->rulers()->ruler(PVGSVRulers::kTop)->isHidden());
    check(std::string("selection-box-rulers-") + p.name);
    lift({from.x + 30, from.y + 40});
    EXPECT_TRUE(box->rulers()->ruler(PVGSVRulers::kTop)->isHidden());
  }
}

}  // namespace
}  // namespace talvoreader::testing
