// The page indicator over a document view controller: the box of a one-page and of a 250-page
// document, typing a page number digit by digit, Return and a touch outside, the place above the
// keyboard and back, fading with and without VoiceOver, and which events move the number.
#include <optional>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/PVDismissingOverlayView.h"
#include "DocViewTestSupport.h"
#include "../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "../../../BuildingBlocks/iOS/UIKit/ModalTestSupport.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/testing/ScreenshotComparison.h"
#include "platform/testing/ScriptPlayer.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Screen.h"
#include "testkit/Corpus.h"
#include "testkit/ScriptedScreenShots.h"
#include "testkit/PdfBuilder.h"
#include "platform/uikit/Accessibility.h"
#include "platform/uikit/Keyboard.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/TextField.h"
#include "reader_ios_src/MiraPageIndicatorView.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"
#include "reader_ios_src/MiraUserBookmarkManager.h"

namespace talvoreader::testing {
namespace {

using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using IC = MiraPageIndicatorViewConstants;

// Every page the indicator sends the manager to, with the animation flag.
std::vector<std::string>& goToLog() {
  // The log is outside the fixture because the managers come from a factory that captures nothing.
  // It lives as long as the process, so SetUp empties it for each test.
  static std::vector<std::string> log;
  return log;
}

// Pages with nothing on them: a screenshot shows them the same whether or not their tiles are painted.
std::string BlankPdf(int pages) {
  mira::testkit::PdfBuilder b;
  // The pages name the tree as their parent and the tree lists the pages, so the tree's object
  // number must exist before either is written. Reserve hands out the numbers first, and Set fills
  // in the bodies once the page numbers are known.
  const int catalog = b.Reserve();
  const int tree = b.Reserve();
  std::string kids;
  for (int i = 0; i < pages; ++i)
    kids += std::to_string(b.Add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] >>")) +
            " 0 R ";
  b.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  return b.Build(catalog);
}

class GoToRecordingManager : public RecordingDocViewManager {
 public:
  using RecordingDocViewManager::RecordingDocViewManager;
  // Logs the call and then passes it on, so navigation still happens. Pages count from 0: going to
  // the page shown as 120 with animation is logged as "119 animated". Calls made by a test itself
  // are logged too.
  void goToPage(int32_t page, bool animated) override {
    goToLog().push_back(std::to_string(page) + (animated ? " animated" : ""));
    RecordingDocViewManager::goToPage(page, animated);
  }
};

// The reader's way of making the indicator: editable with more than one page.
class IndicatorDocController : public CountingDocController {
 public:
  using CountingDocController::CountingDocController;
  Ref<mira::ui::View> createPageIndicatorView() override {
    // This replaces the base method without calling it, so the count of indicators made is kept up
    // here.
    ++indicators;
    return MiraPageIndicatorView::initWithDocController(this, docViewManager()->getNumPages() > 1);
  }
};

class MiraPageIndicatorViewTest : public DocViewTest {
 protected:
  void SetUp() override {
    DocViewTest::SetUp();
    goToLog().clear();
    // Set after the base setup and before a test opens its document, so that the manager made for
    // the document is the recording one.
    setCreateDocViewManager([](QorDocument* d, QorDocLoaderManager* l, int32_t w, int32_t h) -> QorDocViewManager* {
      return new GoToRecordingManager(d, l, w, h);
    });
  }
  void TearDown() override {
    // VoiceOver is a global switch. It is turned off here so that a test that stops halfway does
    // not leave it on for the next one.
    mira::ui::setVoiceOverRunning(false);
    if (other) other->removeFromSuperview();
    DocViewTest::TearDown();
  }
  // Opens a document of `pages` pages (blank ones when asked) in a controller that makes the real
  // indicator.
  MiraPageIndicatorView* openPages(int pages, bool blank = false) {
    // The page count is part of the file name, so documents of different lengths in one test do
    // not overwrite each other.
    const std::string path = WriteFile(dir.path / ("p" + std::to_string(pages) + ".pdf"),
                                       blank ? BlankPdf(pages) : MakePdf(std::vector<PageSpec>(static_cast<size_t>(pages))));
    auto* loader = new OpeningLoader(path);
    settle();
    // The load has had its chance in settle. ADD_FAILURE is used because a function that returns a
    // value cannot hold a fatal assertion, so callers must check for null before they use the
    // result.
    if (loader->getDocument()->getLoadState() != kLoadStateLoaded) {
      ADD_FAILURE() << "the document does not open";
      return nullptr;
    }
    controller = mira::platform::make<IndicatorDocController>(loader->getDocument(), loader);
    UIViewController_BuildingBlocks::addChildViewAndController(*parent, controller.get());
    settle();
    return indicator();
  }
  // Looks the indicator up afresh at each call, since a change of view mode replaces it. The
  // result is null when the controller's indicator is of another type.
  MiraPageIndicatorView* indicator() const {
    return dynamic_cast<MiraPageIndicatorView*>(controller->pageNumIndicator());
  }
  // Converting to a null view gives window coordinates, which are what the driver's touches use.
  Point centreOf(mira::ui::View* v) const {
    const Rect r = v->convertRectToView(v->bounds(), nullptr);
    return {r.origin.x + r.size.width / 2, r.origin.y + r.size.height / 2};
  }
  void tap(Point p) { mira::platform::TestDriver(*window).tap(p); }
  void type(const std::string& s) { mira::platform::TestDriver(*window).type(s); }
  void pressReturn() { mira::platform::TestDriver(*window).key({mira::ui::Key::Return}); }
  // The expected y with no keyboard up, measured from the superview's bottom edge: its height less
  // the two gaps and the indicator's own height.
  double restingY(MiraPageIndicatorView* ind) const {
    return ind->superview()->bounds().size.height - IC::offset() - IC::distanceFromToolbar() - ind->frame().size.height;
  }

  Ref<mira::ui::TextField> other;
};

TEST_F(MiraPageIndicatorViewTest, AOnePageDocumentShowsOneOfOneThatCannotBeEdited) {
  MiraPageIndicatorView* ind = openPages(1);
  ASSERT_NE(ind, nullptr);
  EXPECT_FALSE(ind->textFieldEditable());
  EXPECT_EQ(ind->pageNumberField()->text(), "1");
  EXPECT_EQ(ind->pageCountLabel()->text(), "/1");
  EXPECT_EQ(ind->pageNumberField()->frame().origin.x, 0);
  EXPECT_FALSE(ind->pageNumberField()->userInteractionEnabled);
  // With no recognizer attached and the field closed to touches, the tap below has nothing to
  // start an edit with, so neither the keyboard nor the overlay appears.
  EXPECT_TRUE(ind->gestureRecognizers().empty());
  EXPECT_EQ(ind->superview(), controller->pagesView());
  tap(centreOf(ind));
  EXPECT_FALSE(ind->pageNumberField()->isFirstResponder());
  EXPECT_FALSE(mira::ui::Keyboard::shared().isVisible());
  EXPECT_EQ(ind->overlay(), nullptr);
}

TEST_F(MiraPageIndicatorViewTest, TheFieldIsSizedOnceForThePageCountAndTheLabelFollowsIt) {
  MiraPageIndicatorView* ind = openPages(250);
  ASSERT_NE(ind, nullptr);
  ASSERT_TRUE(ind->textFieldEditable());
  auto* field = ind->pageNumberField();
  auto* label = ind->pageCountLabel();
  EXPECT_EQ(field->text(), "1");
  EXPECT_EQ(label->text(), "/250");
  // A field of the same class and font, fitted to "250", gives the width the real one must have:
  // room for the document's last page number.
  auto probe = mira::platform::make<MiraPageIndicatorTextField>(field->frame());
  probe->setFont(field->font());
  probe->setText("250");
  probe->sizeToFit();
  const double width = field->frame().size.width;
  EXPECT_EQ(width, probe->frame().size.width);
  EXPECT_EQ(label->frame().origin.x, field->frame().origin.x + width + IC::interGap());
  EXPECT_EQ(field->frame().size.height, IC::textFieldHeight());
  EXPECT_EQ(label->frame().size.height, IC::textFieldHeight());
  EXPECT_EQ(ind->frame().size.width, label->frame().origin.x + label->frame().size.width + IC::padding());
  // The indexes show as 10, 249 and 1, so the text has two, three and then one digit while the
  // width stays the same. Were the field fitted to its text, the label beside it would shift as
  // pages turn.
  for (int32_t page : {9, 248, 0}) {
    ind->updatePageNum(page);
    EXPECT_EQ(field->text(), std::to_string(page + 1));
    EXPECT_EQ(field->frame().size.width, width) << page;
  }
  EXPECT_EQ(ind->frame().origin.y, restingY(ind));
}

TEST_F(MiraPageIndicatorViewTest, DigitsAreTakenOnlyWhileTheNumberStaysAPage) {
  MiraPageIndicatorView* ind = openPages(250);
  ASSERT_NE(ind, nullptr);
  auto* field = ind->pageNumberField();
  // A tap anywhere on the indicator starts the edit, not just one on the field.
  tap(centreOf(ind));
  ASSERT_TRUE(field->isFirstResponder());
  EXPECT_TRUE(ind->textFieldEditing());
  EXPECT_EQ(field->text(), "") << "the field clears as editing begins";
  EXPECT_NE(ind->overlay(), nullptr);
  EXPECT_TRUE(controller->docViewManager()->getAnalyticsFlagStatus(kAnalyticsGotoPage));
  EXPECT_TRUE(MiraPreventToolbarFade::isPrevented());
  const struct {
    const char* typed;
    const char* shown;
  } steps[] = {{"0", ""}, {"x", ""}, {"2", "2"}, {"5", "25"}, {"3", "25"}, {"-", "25"}, {"0", "250"}, {"1", "250"}};
  // The steps build on each other, and a refused character leaves the text as it was. "0" is no
  // page and "x" is no digit. After "25", a "3" would make 253, past the last page, while a "0"
  // makes 250, which is the last page. One more digit would make 2501.
  for (const auto& s : steps) {
    type(s.typed);
    EXPECT_EQ(field->text(), s.shown) << "after " << s.typed;
  }
  EXPECT_FALSE(field->canPerformAction("paste:", nullptr));
  // Valid numbers run from 1 to the page count, both included. The twenty-digit entry does not fit
  // in 64 bits, and it must be refused rather than wrap round to some valid page.
  for (const auto& [text, valid] : std::vector<std::pair<std::string, bool>>{
           {"", false}, {"0", false}, {"1", true}, {"250", true}, {"251", false}, {"99999999999999999999", false}})
    EXPECT_EQ(ind->isValidPageNumber(text), valid) << text;
}

TEST_F(MiraPageIndicatorViewTest, ReturnGoesToThePageAndAnEmptyNumberKeepsTheKeyboard) {
  MiraPageIndicatorView* ind = openPages(250);
  ASSERT_NE(ind, nullptr);
  auto* field = ind->pageNumberField();
  tap(centreOf(ind));
  const double raisedY = ind->frame().origin.y;
  const double keyboardHeight = mira::ui::Keyboard::shared().frame().size.height;
  // Above the keyboard the gaps come from a different pair of constants than at rest, and the
  // keyboard's height is taken off as well.
  EXPECT_EQ(raisedY, ind->superview()->bounds().size.height - IC::pageNumIndicatorOffset() -
                         IC::pageNumIndicatorDistanceFromToolbar() - ind->frame().size.height - keyboardHeight);
  // The field was cleared when editing began, so this Return meets an empty number. The edit goes
  // on and no navigation is asked for.
  pressReturn();
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_TRUE(mira::ui::Keyboard::shared().isVisible());
  EXPECT_TRUE(goToLog().empty());
  for (const char* d : {"1", "2", "0"}) type(d);
  pressReturn();
  // The typed 120 is page index 119. Comparing the whole log also proves that Return navigates
  // exactly once.
  EXPECT_EQ(goToLog(), std::vector<std::string>{"119 animated"});
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_FALSE(mira::ui::Keyboard::shared().isVisible());
  EXPECT_FALSE(ind->textFieldEditing());
  EXPECT_EQ(ind->overlay(), nullptr);
  EXPECT_FALSE(MiraPreventToolbarFade::isPrevented());
  // This flag is separate from the one set when editing begins, and is checked after Return has
  // led to a page.
  EXPECT_TRUE(controller->docViewManager()->getAnalyticsFlagStatus(kAnalyticsGotoPageNavigated));
  // Back at its resting place at once, where a layout pass keeps it.
  EXPECT_EQ(ind->frame().origin.y, restingY(ind));
  ind->layoutSubviews();
  EXPECT_EQ(ind->frame().origin.y, restingY(ind));
}

TEST_F(MiraPageIndicatorViewTest, ATouchOutsideRestoresTheShownNumber) {
  MiraPageIndicatorView* ind = openPages(250);
  ASSERT_NE(ind, nullptr);
  controller->docViewManager()->goToPage(41, false);
  settle();
  ASSERT_EQ(ind->pageNumberField()->text(), "42");
  // The test's own goToPage(41) was logged as well, so the log is emptied. Anything found in it
  // later comes from the edit.
  goToLog().clear();
  tap(centreOf(ind));
  type("7");
  ASSERT_EQ(ind->pageNumberField()->text(), "7");
  // A point well above the indicator, so the touch counts as outside it. The typed 7 is dropped
  // and the field goes back to 42, the page on view.
  tap(Point{window->bounds().size.width / 2, 120});
  EXPECT_EQ(ind->pageNumberField()->text(), "42");
  EXPECT_FALSE(ind->pageNumberField()->isFirstResponder());
  EXPECT_FALSE(mira::ui::Keyboard::shared().isVisible());
  EXPECT_FALSE(ind->textFieldEditing());
  EXPECT_TRUE(goToLog().empty());
}

TEST_F(MiraPageIndicatorViewTest, AnotherFieldsKeyboardDoesNotMoveTheIndicator) {
  MiraPageIndicatorView* ind = openPages(250);
  ASSERT_NE(ind, nullptr);
  const Rect before = ind->frame();
  // Kept in a fixture member so that TearDown can take it off the window even when an assertion
  // ends the test early.
  other = mira::platform::make<mira::ui::TextField>(Rect::make(10, 80, 100, 30));
  window->addSubview(other.get());
  ASSERT_TRUE(other->becomeFirstResponder());
  settle();
  ASSERT_TRUE(mira::ui::Keyboard::shared().isVisible());
  // The keyboard is up for a field that is not the indicator's. The indicator must neither rise
  // with it nor hold back the toolbar's fade.
  EXPECT_EQ(ind->frame(), before);
  EXPECT_FALSE(MiraPreventToolbarFade::isPrevented());
  other->resignFirstResponder();
  settle();
  EXPECT_EQ(ind->frame(), before);
}

TEST_F(MiraPageIndicatorViewTest, TheIndicatorFadesOutAfterTheDelayButNeverWhileVoiceOverRuns) {
  MiraPageIndicatorView* ind = openPages(3);
  ASSERT_NE(ind, nullptr);
  const double delayMs = IC::fadeDelay() * 1000;
  ind->fadeIn();
  // Just short of the delay the indicator is still fully opaque. The next step covers the last 100
  // ms and the whole fade, after which nothing is left scheduled.
  advance(delayMs - 100);
  EXPECT_EQ(ind->alpha(), 1.0);
  advance(100 + IC::fadeOutDuration() * 1000);
  EXPECT_EQ(ind->alpha(), 0.0);
  EXPECT_FALSE(ind->previouslyScheduledFadeOut());

  ind->fadeIn();
  // One second of the delay is used up before VoiceOver starts. If the fade later resumed with
  // only the remainder, it would begin 900 ms before the check made at 100 ms short of a full
  // delay, and alpha would no longer be 1.
  advance(1000);
  mira::ui::setVoiceOverRunning(true);
  advance(delayMs * 3);
  EXPECT_EQ(ind->alpha(), 1.0);
  // The fade is held back and not dropped: it stays marked as scheduled, which is what lets it
  // resume when VoiceOver stops.
  EXPECT_TRUE(ind->previouslyScheduledFadeOut());
  ind->fadeOut();
  EXPECT_EQ(ind->alpha(), 1.0) << "no fade while VoiceOver runs";
  // VoiceOver stops: the pending fade resumes with the whole delay.
  mira::ui::setVoiceOverRunning(false);
  advance(delayMs - 100);
  EXPECT_EQ(ind->alpha(), 1.0);
  advance(100 + IC::fadeOutDuration() * 1000);
  EXPECT_EQ(ind->alpha(), 0.0);
}

TEST_F(MiraPageIndicatorViewTest, EventsFadeInAndMoveTheNumberOnlyInTheirModes) {
  MiraPageIndicatorView* ind = openPages(20);
  ASSERT_NE(ind, nullptr);
  QorDocViewManager* m = controller->docViewManager();
  // The mode is a stored preference, so the test reads it instead of assuming one.
  const int mode = m->getViewMode();
  ind->fadeOut();
  advance(1000);
  ASSERT_EQ(ind->alpha(), 0.0);
  ind->pageNumChanged(7, false);
  // Both sides are booleans, so one line covers either mode: in mode 2 the number must move to 7,
  // and in any other it must stay. The fade-in checked next happens in both cases.
  EXPECT_EQ(ind->pageNum() == 7, mode == 2) << "mode " << mode;
  EXPECT_EQ(ind->layer()->opacity(), 1.0);
  // The pan and toolbar notifications fade and hold the fade.
  ind->fadeOut();
  advance(1000);
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraPanAndZoomScrollViewConstants::notificationPanBegin());
  EXPECT_EQ(ind->layer()->opacity(), 1.0);
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraPreventToolbarFade::notificationPreventToolbarFadeBegin());
  // Twice the delay passes and the indicator stays, because the hold began after the pan had faded
  // it in.
  advance(IC::fadeDelay() * 2000);
  EXPECT_EQ(ind->alpha(), 1.0);
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraPreventToolbarFade::notificationPreventToolbarFadeEnd());
  // The delay counts from the end of the hold, so a whole delay is waited out, plus 500 ms for the
  // fade itself.
  advance(IC::fadeDelay() * 1000 + 500);
  EXPECT_EQ(ind->alpha(), 0.0);
  // Gesture notifications of the tap switch the indicator's touches.
  mira::platform::NotificationCenter::defaultCenter().postNotificationName("notificationDisableGestures_0");
  EXPECT_FALSE(ind->userInteractionEnabled);
  mira::platform::NotificationCenter::defaultCenter().postNotificationName("notificationEnableGestures_0");
  EXPECT_TRUE(ind->userInteractionEnabled);
}

TEST_F(MiraPageIndicatorViewTest, ARemovedIndicatorNeitherFadesNorListens) {
  MiraPageIndicatorView* ind = openPages(3);
  ASSERT_NE(ind, nullptr);
  // A reference of the test's own, so that the indicator can still be read after it has left its
  // superview.
  Ref<MiraPageIndicatorView> keep(ind);
  ind->fadeIn();
  ind->removeFromSuperview();
  // Twice the delay passes with no change in alpha, so the fade scheduled before the removal was
  // called off.
  advance(IC::fadeDelay() * 2000);
  EXPECT_EQ(ind->alpha(), 1.0);
  // The same notification turns touches off on an indicator that is in place. Here the flag stays
  // true, so the removed one no longer listens.
  mira::platform::NotificationCenter::defaultCenter().postNotificationName("notificationDisableGestures_0");
  EXPECT_TRUE(ind->userInteractionEnabled);
}

TEST_F(MiraPageIndicatorViewTest, ANewIndicatorInTheMiddleOfAnEditEndsIt) {
  MiraPageIndicatorView* ind = openPages(250);
  ASSERT_NE(ind, nullptr);
  tap(centreOf(ind));
  type("9");
  ASSERT_TRUE(MiraPreventToolbarFade::isPrevented());
  // A change of view mode replaces the indicator.
  const int mode = controller->docViewManager()->getViewMode();
  // Moves to whichever of modes 1 and 2 is not current, so the mode really changes. After this
  // `ind` may be gone, so it is only compared as a pointer and not read.
  controller->docViewManager()->setViewMode(mode == 1 ? 2 : 1);
  settle();
  ASSERT_NE(indicator(), ind);
  EXPECT_FALSE(mira::ui::Keyboard::shared().isVisible());
  EXPECT_FALSE(MiraPreventToolbarFade::isPrevented());
  // The typed 9 would have been page index 8. Only that entry is ruled out, rather than requiring
  // an empty log, so navigation caused by the mode change itself does not fail the test.
  for (const std::string& entry : goToLog()) EXPECT_NE(entry, "8 animated") << "the typed page is not gone to";
  // The mode is a preference: the next documents open in the one they opened in before.
  controller->docViewManager()->setViewMode(mode);
  settle();
}

TEST_F(MiraPageIndicatorViewTest, ABookmarkOnAPageTheDocumentLacksIsNotNavigatedTo) {
  ASSERT_NE(openPages(3), nullptr);
  auto manager = MiraLocalFileUserBookmarkManager::initWithDocController(controller.get(), "/nonexistent/p3.pdf");
  // Bookmark pages count from 0, so three pages allow 0 to 2, and 3 is the first one past the end.
  // The last row is the largest 32-bit value, which would overflow if one were added to it before
  // the comparison.
  const struct {
    int32_t page;
    bool usable;
  } rows[] = {{0, true}, {2, true}, {3, false}, {-1, false}, {2147483647, false}};
  for (const auto& r : rows)
    EXPECT_EQ(manager->canNavigateToBookmark(*MiraUserBookmark::initWithName("x", 1, r.page, 0, 0)), r.usable) << r.page;
}

// A scripted session in each device profile: the indicator at rest over the pages, and above the
// keyboard with a number typed, compared with the approved images and walked for accessibility.
class MiraPageIndicatorSession : public MiraPageIndicatorViewTest, public ::testing::WithParamInterface<const char*> {
 public:
  // The parameter becomes the end of the test's name, which GoogleTest limits to letters, digits
  // and underscores, so a new device name has to keep to those.
  static std::string DeviceName(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

 protected:
  void SetUp() override {
    // The profile must be in place before the base setup runs, so that everything built there
    // already sees the device. TearDown goes the other way round and drops the profile last.
    profile_.emplace(GetParam());
    MiraPageIndicatorViewTest::SetUp();
  }
  void TearDown() override {
    MiraPageIndicatorViewTest::TearDown();
    profile_.reset();
  }
  void play(const std::string& script) {
    // The device name is passed along, so that each profile is compared with its own images.
    mira::testkit::PlayScriptWithApprovedShots(*window, script, "tests/src/iOS/docview/approved", GetParam());
  }
  // Optional, so that its lifetime follows SetUp and TearDown and not the fixture's constructor.
  std::optional<toolkit_test::SavedProfile> profile_;
};

TEST_P(MiraPageIndicatorSession, AtRestAndAboveTheKeyboard) {
  MiraPageIndicatorView* ind = openPages(250, true);
  ASSERT_NE(ind, nullptr);
  // Continuous pages, whatever mode an earlier document left as the preference.
  if (controller->docViewManager()->getViewMode() != 1) {
    controller->docViewManager()->setViewMode(1);
    settle();
    // The mode change has replaced the indicator, so the earlier pointer must not be used any
    // more.
    ind = indicator();
    ASSERT_NE(ind, nullptr);
  }
  // Measured only once the mode is final, because the numbers are written into the script as a
  // fixed tap position.
  const Point c = centreOf(ind);
  // The wait before each screenshot lets movement come to rest. The three digits are typed after
  // the tap has opened the field, and each leaves a valid page: 1, 12, 125.
  play("wait 500\nscreenshot page-indicator-rest\ntap " + std::to_string(c.x) + " " + std::to_string(c.y) +
       "\ntype 1\ntype 2\ntype 5\nwait 500\nscreenshot page-indicator-keyboard\n");
  EXPECT_EQ(ind->pageNumberField()->text(), "125");
  EXPECT_TRUE(mira::ui::Keyboard::shared().isVisible());
}

// Each device runs as a test of its own. A new name here also needs a profile and approved images
// to compare with.
INSTANTIATE_TEST_SUITE_P(Devices, MiraPageIndicatorSession, ::testing::Values("tablet", "phone"),
                         MiraPageIndicatorSession::DeviceName);

}  // namespace
}  // namespace talvoreader::testing
