// The grab handles and the loupe: a handle's quarter-turn follows its two anchor points; its frame
// is the knob and the line with the hit-area margin around them (none when the margin is set to
// 0); knob and pole are laid out for the turn; the loupe of a markup drag keeps its 60 points and
// stays 30 points above the finger; a handle drag the engine refuses leaves the selection as it
// was and still brings the menu back.
#include "RODEdurav/source/iOS/PVUITextGrabberHandle.h"

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "RODEdurav/source/iOS/PVMagnifierView.h"
#include "TextSelectionFixture.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Window.h"

namespace talvoreader::testing {
namespace {

using mira::platform::make;
using mira::platform::Point;
using mira::platform::Rect;

constexpr double kLine = 708, kBravo = 175;

class PVUITextGrabberHandleTest : public TextSelectionFixture {
 public:
  mira::platform::Ref<PVUITextGrabberHandle> makeHandle(bool start) {
    return make<PVUITextGrabberHandle>(Rect{}, nullptr, &selector(), 0, start);
  }
};

TEST_F(PVUITextGrabberHandleTest, RotationFollowsTheAnchorPoints) {
  openSelection(WordsPdf());
  struct Row {
    const char* name;
    bool start;
    zq::RealPoint first, second;  // page space (y up)
    int32_t rotation;
  } rows[] = {
      {"start, first point higher", true, {100, 720}, {100, 700}, 0},
      {"end, first point higher", false, {100, 720}, {100, 700}, 180},
      {"start, first point lower", true, {100, 700}, {100, 720}, 180},
      {"end, first point lower", false, {100, 700}, {100, 720}, 0},
      {"start, first point left", true, {100, 700}, {130, 702}, 270},
      {"start, first point right", true, {130, 700}, {100, 702}, 90},
      {"end, first point left", false, {100, 700}, {130, 702}, 90},
      {"end, first point right", false, {130, 700}, {100, 702}, 270},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto h = makeHandle(row.start);
    h->frameFromSelectionRect(row.first, row.second, sel.get());
    EXPECT_EQ(h->rotation(), row.rotation);
  }
}

TEST_F(PVUITextGrabberHandleTest, FrameIsKnobAndLineWithTheHitMargin) {
  openSelection(WordsPdf());
  mira::testkit::ScratchDir scratch("mira-grabber-");
  mira::platform::UserDefaults defaults((scratch.path / "defaults.json").string());
  bb::SetConstantsDefaults(&defaults);
  const double scale = zqdev::mainScreenScale();
  const zq::RealPoint head{100, 720}, foot{100, 700};
  const double line = std::abs(sel->pagePointToGalley(head, 0).y - sel->pagePointToGalley(foot, 0).y);
  for (int margin : {20, 0}) {
    SCOPED_TRACE(margin);
    defaults.setInteger("PVUITextGrabberHandleConstantsgrabbersHitAreaBuffer", margin);
    for (bool start : {true, false}) {
      auto h = makeHandle(start);
      ASSERT_GT(h->iconWidth(), 0);
      const int32_t E = int32_t(h->iconHeight() * scale), F = int32_t(h->iconWidth() * scale);
      const int32_t K = int32_t(margin * scale);
      const MiraPlatformView::IntegralRect r = h->frameFromSelectionRect(head, foot, sel.get());
      EXPECT_EQ(r.right - r.left, F / 2 * 2 + 2 * K);
      EXPECT_NEAR(r.bottom - r.top, line + E + K, 1);
      h->updateGrabberPosition(std::vector<zq::RealPoint>{head, foot}.data());
      h->layoutIfNeeded();
      const Rect icon = h->iconView()->frame(), pole = h->grabberPoleView()->frame();
      EXPECT_TRUE(h->grabberPoleView()->isVertical);
      EXPECT_EQ(icon.origin.x, margin);
      if (start) {
        EXPECT_EQ(icon.origin.y, margin);  // the knob above the line
        EXPECT_EQ(pole.origin.y, margin + h->iconHeight());
      } else {
        EXPECT_EQ(pole.origin.y, 0);  // the pole on the line, the knob below it
        EXPECT_EQ(icon.origin.y, h->bounds().size.height - h->iconHeight() - margin);
      }
    }
  }
  bb::SetConstantsDefaults(nullptr);
}

TEST_F(PVUITextGrabberHandleTest, MarkupLoupeKeepsItsHeightAboveTheFinger) {
  openSelection(WordsPdf());
  const QorPoint finger = at(0, kBravo, kLine);
  selector().showMagnifierView(finger);
  const mira::platform::Ref<PVMagnifierView> loupe(selector().magnifierView());
  ASSERT_NE(loupe, nullptr);
  EXPECT_EQ(loupe->superview(), host.get());
  EXPECT_EQ(loupe->viewToMagnify(), scroll.get());
  const double scale = zqdev::mainScreenScale();
  QorPoint view = finger;
  sel->galleyToViewPoint(view);
  EXPECT_DOUBLE_EQ(loupe->frame().size.height, 60);
  EXPECT_DOUBLE_EQ(loupe->frame().origin.y + loupe->frame().size.height, view.y / scale - 30);
  EXPECT_DOUBLE_EQ(loupe->locationInView().x, finger.x / scale);
  selector().hideMagnifierView();
  EXPECT_EQ(loupe->superview(), nullptr);
}

TEST_F(PVUITextGrabberHandleTest, ARefusedHandleDragKeepsTheSelectionAndBringsTheMenuBack) {
  openSelection(WordsPdf());
  auto window = make<mira::ui::Window>(host->frame());
  window->makeKeyAndVisible();
  window->addSubview(host.get());
  ASSERT_TRUE(longPress(0, kBravo, kLine));
  PVUITextGrabberHandle* end = handle(false);
  host->addSubview(end);
  window->layoutIfNeeded();
  const Rect icon = end->iconView()->frame();
  const Point from =
      end->convertPointToView({icon.origin.x + icon.size.width / 2, icon.origin.y + icon.size.height / 2}, nullptr);
  mira::platform::TestDriver driver(*window);
  // Onto "Alpha", before the selection's start: the engine refuses to move the end there.
  const QorPoint alpha = at(0, 105, kLine);
  const double scale = zqdev::mainScreenScale();
  const Point to = host->convertPointToView({alpha.x / scale, alpha.y / scale}, nullptr);
  driver.send({{0, mira::ui::TouchPhase::Began, from}});
  driver.wait(mira::platform::TestDriver::kFrameMs);
  driver.send({{0, mira::ui::TouchPhase::Moved, to}});
  driver.wait(mira::platform::TestDriver::kFrameMs);
  driver.send({{0, mira::ui::TouchPhase::Ended, to}});
  settle();
  auto* menu = dynamic_cast<TextSelectorMenuStandIn*>(selector().menu());
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->shownPages, (std::vector<int32_t>{0, 0}));
  EXPECT_TRUE(menu->shown);
  EXPECT_EQ(end->magnifierView(), nullptr);
  EXPECT_EQ(selectedText(), "bravo");
  host->removeFromSuperview();
}

// The view and its document close while a finger drags the end handle; the rest of the drag
// reaches a handle that has left the page and forgotten its selector.
TEST_F(PVUITextGrabberHandleTest, ClosingTheDocumentMidDragTouchesNothingFreed) {
  openSelection(WordsPdf());
  auto window = make<mira::ui::Window>(host->frame());
  window->makeKeyAndVisible();
  window->addSubview(host.get());
  ASSERT_TRUE(longPress(0, kBravo, kLine));
  mira::platform::Ref<PVUITextGrabberHandle> end(handle(false));
  host->addSubview(end.get());
  window->layoutIfNeeded();
  const Rect icon = end->iconView()->frame();
  const Point from =
      end->convertPointToView({icon.origin.x + icon.size.width / 2, icon.origin.y + icon.size.height / 2}, nullptr);
  mira::platform::TestDriver driver(*window);
  driver.send({{0, mira::ui::TouchPhase::Began, from}});
  for (int i = 1; i <= 5; ++i) {
    driver.wait(mira::platform::TestDriver::kFrameMs);
    driver.send({{0, mira::ui::TouchPhase::Moved, {from.x + 8.0 * i, from.y}}});
  }
  closeSelection();
  for (int i = 6; i <= 10; ++i) {
    driver.wait(mira::platform::TestDriver::kFrameMs);
    driver.send({{0, mira::ui::TouchPhase::Moved, {from.x + 8.0 * i, from.y}}});
  }
  driver.send({{0, mira::ui::TouchPhase::Ended, {from.x + 80, from.y}}});
  settle();
  EXPECT_EQ(end->textSelector(), nullptr);
  EXPECT_EQ(end->superview(), nullptr);
  EXPECT_EQ(end->magnifierView(), nullptr);
  host->removeFromSuperview();
}

}  // namespace
}  // namespace talvoreader::testing
