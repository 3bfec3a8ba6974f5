// Ink signatures on a document shown in a window, on the virtual clock: a tap with the signature
// tool opens the capture screen, strokes drawn there are saved to the preferences and placed
// scaled around the tap as a black /Ink comment; with a signature saved a tap shows the add/edit
// menu. Stored values that are not a signature are dropped, not trusted; external opens are
// refused exactly while the capture screen is up.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "DocControllerSupport.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUINavigationController.h"
#include "BuildingBlocks/iOS/UIKit/MiraPreventGuards.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "InkTestSupport.h"
#include "RODEdurav/source/iOS/PVInkSignatureContextMenu.h"
#include "RODEdurav/source/iOS/PVInkSignatureCreationContextMenu.h"
#include "RODEdurav/source/iOS/PVCommentPropertiesMenuForPhone.h"
#include "platform/uikit/MenuController.h"
#include "RODEdurav/source/iOS/PVInkSignatureViewController.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/NavigationController.h"
#include "reader_ios_src/MiraDocControllerProtocol.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"

namespace talvoreader::testing {

// Drives the signature handler from tap to saved annotation and checks its state between the
// steps. PVInkSignatureFixture supplies the steps: set or clear the stored signature, show a
// document, activate the tool, place at a point, wait for the capture screen. What is stored
// decides the route, capture screen or add/edit menu, so the fixture's tests settle it before they
// activate the tool. SignatureAuthorDialog stands in for the author prompt and remembers the
// handler, which lets the save test answer later through continueCreation. Preferences and the
// objects that block external opens are shared between tests, so TearDown restores the first and
// empties the second.
class SignatureAuthorDialog : public PVCommentAuthorDialog {
 public:
  explicit SignatureAuthorDialog(PVCommentToolHandler* h) : handler(h), controller(mira::platform::make<mira::ui::ViewController>()) {}
  mira::ui::ViewController* viewController() override { return controller.get(); }
  void assignFirstResponder() override {}
  PVCommentToolHandler* handler;
  mira::platform::Ref<mira::ui::ViewController> controller;
};

class PVInkSignatureFixture : public InkFixture {
 protected:
  using Value = mira::platform::Value;
  // The stored signature is read before it is cleared, so TearDown can put it back and each test
  // starts with none.
  void SetUp() override {
    InkFixture::SetUp();
    savedList = QorPrefs::shared().get_signatureInkList();
    savedBox = QorPrefs::shared().get_signatureBoundingBox();
    clearSignature();
  }
  void TearDown() override {
    close();
    sharedApp().tabletOverride = 1;
    QorPrefs::shared().set_signatureInkList(savedList);
    QorPrefs::shared().set_signatureBoundingBox(savedBox);
    // A test that stops while the capture screen is up could leave its entry here, and external
    // opens would then count as prevented in the tests that follow.
    MiraPreventExternalOpen::preventingObjects().clear();
    InkFixture::TearDown();
  }
  static void clearSignature() {
    QorPrefs::shared().set_signatureInkList(std::nullopt);
    QorPrefs::shared().set_signatureBoundingBox(std::nullopt);
  }
  // Asks only whether the key holds a value, not whether that value is a signature. The tests can
  // therefore tell a key that was removed from one that is still there with bad content.
  static bool stored(const char* key) { return !QorPrefs::shared().valueForKey(key).isNull(); }
  // Writes to the defaults directly, because the typed setters used above take arrays and could
  // not store a string in an array's place. A null value removes its key, which is how a signature
  // without a box is made.
  static void storeSignature(Value list, Value box) {
    auto& defaults = mira::platform::UserDefaults::standardUserDefaults();
    if (list.isNull()) defaults.removeObjectForKey("signatureInkList"); else defaults.setObject("signatureInkList", list);
    if (box.isNull()) defaults.removeObjectForKey("signatureBoundingBox"); else defaults.setObject("signatureBoundingBox", box);
  }
  // Builds the stored shape from plain numbers: one inner array per stroke holding x, y, x, y, and
  // a box in the order left, bottom, right, top. So {{10, 10, 60, 30}} is one stroke of two
  // points.
  static void storeSignature(const std::vector<std::vector<double>>& strokes, std::array<double, 4> box) {
    Value::Array list;
    for (const auto& s : strokes) list.emplace_back(Value::Array(s.begin(), s.end()));
    storeSignature(Value(list), Value(Value::Array(box.begin(), box.end())));
  }
  // A document shown with a controller adopting the page display's interface.
  void showSigned(const std::string& bytes) {
    showInk(bytes);
    useSignatureController();
  }
  // The view's frame is set by hand to the size of a 612 x 792 page. The fixture's docController
  // keeps the reference, and the page display is given a plain pointer.
  void useSignatureController() {
    auto c = mira::platform::make<ViewedDocController>();
    c->manager = view.get();
    c->view()->setFrame({{0, 0}, {612, 792}});
    docController = c;
    view->setDocViewController(docController.get());
  }
  // Needs a shown document, as the handler is reached through the view's ink tool and is
  // dereferenced without a check.
  PVInkSignatureCommentHandlerIOS& sig() { return *ink().signatureHandler(); }
  // The signature tool made active as the comments toolbar's signature button does.
  void startSignature() {
    // The ink tool comes first because signing is a mode of that tool. A failed ASSERT leaves only
    // this helper; the calling test carries on with its next line.
    ASSERT_TRUE(cm().setActiveTool(kCommentToolInk));
    ASSERT_TRUE(ink().setCreationMode(kInkToolModeSignature));
  }
  // The capture screen up (after its presentation ran).
  bool captureUp() {
    advance(500);
    // A controller that exists but is not yet presented does not count as up: it must sit in a
    // navigation controller that has a presenter, and it must have appeared. Each call also moves
    // the clock on by half a second.
    PVInkSignatureViewController* c = sig().captureController();
    return c && c->navigationController() && c->navigationController()->presentingViewController() &&
           c->isAppeared();
  }
  // A placement at a page point, as the tap on the page would give it.
  void placeAt(double x, double y, QorPageNum page = 0) { sig().placeSignatureAtPoint(galley(page, x, y), page); }
  // The bounds {x0, y0, x1, y1} of an ink's points.
  static std::array<double, 4> pointBounds(const SavedInk& ink) {
    // Inverted start values let the first point set all four bounds. An ink without points would
    // return them unchanged, so callers first check that an ink was saved.
    std::array<double, 4> b{1e300, 1e300, -1e300, -1e300};
    for (const auto& s : ink.inkList)
      for (size_t i = 0; i + 1 < s.size(); i += 2)
        b = {std::min(b[0], s[i]), std::min(b[1], s[i + 1]), std::max(b[2], s[i]), std::max(b[3], s[i + 1])};
    return b;
  }
  // Page units per screen point at the current zoom.
  double unitsPerPoint() { return std::fabs(toPage(100, 0, 0).x - toPage(0, 0, 0).x) / 100; }

  std::optional<Value::Array> savedList, savedBox;
};

namespace {

using mira::platform::make;

// The expected factors are the smallest of 1, maxWidth / w, and twice the distance to the nearest
// edge divided by the signature's size in that direction. The distance is doubled because the
// signature is centred on the point and needs half its size on each side. For the right edge row
// that is 612 - 607 = 5, and 2 * 5 / 40 = 0.25. A point on or beyond an edge has no room, which
// gives 0.
TEST(PVInkSignatureScaleTest, TheFactorKeepsTheSignatureOnThePageAroundThePointAndNeverEnlargesIt) {
  struct Row {
    const char* name;
    double w, h, px, py, maxWidth;
    double factor;
  } const rows[] = {
      // A 612 x 792 point page at the origin.
      {"300 wide on a phone becomes 75", 300, 100, 300, 400, 75, 0.25},
      {"300 wide on a tablet becomes 150", 300, 100, 300, 400, 150, 0.5},
      {"40 wide tapped 10 from the left edge becomes 20", 40, 10, 10, 400, 150, 0.5},
      {"the right edge limits as the left one does", 40, 10, 607, 400, 150, 0.25},
      {"20 high tapped 5 from the bottom becomes 10 high", 30, 20, 300, 787, 150, 0.5},
      {"a small signature keeps its size", 50, 20, 300, 400, 75, 1},
      {"a vertical line counts as one point wide", 0, 60, 300, 400, 75, 1},
      {"a dot counts as one point each way", 0, 0, 300, 400, 75, 1},
      {"a point off the page places nothing", 40, 10, -5, 400, 150, 0},
      {"a point on the edge places nothing", 40, 10, 0, 400, 150, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const double f = PVInkSignatureCommentHandlerIOS::scaleFactor(r.w, r.h, r.px, r.py, 0, 0, 612, 792, r.maxWidth);
    EXPECT_NEAR(f, r.factor, 1e-9);
  }
  // At zoom 2 the page is twice as large in points: the same signature covers half the width.
  const double f1 = PVInkSignatureCommentHandlerIOS::scaleFactor(100, 40, 300, 400, 0, 0, 612, 792, 150);
  const double f2 = PVInkSignatureCommentHandlerIOS::scaleFactor(100, 40, 600, 800, 0, 0, 1224, 1584, 150);
  // Both factors are 1, since 100 is below the limit of 150 and the point is far from the edges.
  // The ratio is therefore (100 / 1224) / (100 / 612) = 0.5.
  EXPECT_NEAR((100 * f2 / 1224) / (100 * f1 / 612), 0.5, 1e-9);
}

// Adds nothing to the fixture; it gives the tests below their suite name.
class PVInkSignatureTest : public PVInkSignatureFixture {};

// Each row goes through a whole round: store, activate, place, check, cancel. The values are
// judged at placement, so nothing is expected of them before placeAt.
TEST_F(PVInkSignatureTest, StoredValuesThatAreNoSignatureAreRemovedAndTheCaptureScreenOpens) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  using A = Value::Array;
  // This box and the stroke below are both valid, so a row that uses one of them fails only
  // because of its other value.
  const A box{Value(10.0), Value(10.0), Value(60.0), Value(30.0)};
  const A stroke{Value(10.0), Value(10.0), Value(60.0), Value(30.0)};
  struct Row {
    const char* name;
    Value list, box;
  } const rows[] = {
      {"a string for the strokes", Value("signature"), Value(box)},
      {"a string for a stroke", Value(A{Value("10 10 20 20")}), Value(box)},
      {"a NaN coordinate", Value(A{Value(A{Value(10.0), Value(nan), Value(20.0), Value(20.0)})}), Value(box)},
      {"an infinite coordinate", Value(A{Value(A{Value(inf), Value(10.0), Value(20.0), Value(20.0)})}), Value(box)},
      {"a string coordinate", Value(A{Value(A{Value("10"), Value(10.0)})}), Value(box)},
      {"an odd count", Value(A{Value(A{Value(10.0), Value(10.0), Value(20.0)})}), Value(box)},
      {"a stroke of one number", Value(A{Value(A{Value(10.0)})}), Value(box)},
      {"no strokes", Value(A{}), Value(box)},
      {"a box of three numbers", Value(A{Value(stroke)}), Value(A{Value(10.0), Value(10.0), Value(60.0)})},
      {"left equal to right", Value(A{Value(stroke)}), Value(A{Value(10.0), Value(10.0), Value(10.0), Value(30.0)})},
      {"top below bottom", Value(A{Value(stroke)}), Value(A{Value(10.0), Value(30.0), Value(60.0), Value(10.0)})},
      {"a NaN in the box", Value(A{Value(stroke)}), Value(A{Value(10.0), Value(nan), Value(60.0), Value(30.0)})},
      {"no box", Value(A{Value(stroke)}), Value()},
  };
  showSigned(AnnotatedPdf({{}}));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    storeSignature(r.list, r.box);
    startSignature();
    placeAt(300, 400);
    // Both keys must go even when only one of them was bad, because strokes and box are of use
    // only as a pair.
    EXPECT_FALSE(stored("signatureInkList"));
    EXPECT_FALSE(stored("signatureBoundingBox"));
    EXPECT_EQ(sig().creationMenu(), nullptr);
    ASSERT_TRUE(captureUp());
    EXPECT_TRUE(sig().captureController()->inkSignatureDrawingView()->inkList().empty());
    // A screen opened on a saved signature starts with drawing off, as the edit test shows.
    // Drawing being on here means the rejected strokes were not loaded in any form.
    EXPECT_TRUE(sig().captureController()->inkSignatureDrawingView()->drawingEnabled());
    // Cancelling takes the tool out of signature mode, so the next row can activate it afresh.
    sig().captureController()->cancelButtonPressed();
    advance(500);
    EXPECT_EQ(sig().captureController(), nullptr);
    EXPECT_EQ(ink().getCreationMode(), kInkToolModeNone);
  }
  // A valid one is kept.
  storeSignature({{10, 10, 60, 30}}, {10, 10, 60, 30});
  // Reading a valid signature must leave it in place. The key is checked after the read, since it
  // is reading that drops bad values.
  ASSERT_TRUE(PVInkSignatureCommentHandlerIOS::savedSignature());
  EXPECT_TRUE(stored("signatureInkList"));
}

// The menu over a finished signature on the capture screen: Clear starts over with the sign-here
// label; a width from the tablet's picker or the phone's menu redraws the signature with it and
// brings the box and a new menu back; a phone width menu closed without a choice lets the box and
// menu come back after the pause.
TEST_F(PVInkSignatureTest, TheSignatureMenuClearsAndChangesTheWidth) {
  auto& menus = mira::ui::MenuController::sharedMenuController();
  // Returns an empty list when no menu is visible, so one comparison covers both the menu being
  // shown and its items.
  auto shownTitles = [&menus] {
    std::vector<std::string> out;
    if (menus.isMenuVisible())
      for (const auto& i : menus.visibleItems()) out.push_back(i->title);
    return out;
  };
  const std::vector<std::string> items = {PVGetLocalizedString("IDS_CLEAR_COMMAND_LABEL"),
                                          PVGetLocalizedString("IDS_THICKNESS_COMMAND_LABEL")};
  // The interval is in seconds and the clock is moved in milliseconds. The extra 100 makes sure
  // the pause is over: an interval of 0.5 would give 600.
  const double pauseMs = PVInkCommentViewConstants::showBoundingBoxTimeInterval() * 1000 + 100;
  for (bool tablet : {true, false}) {
    SCOPED_TRACE(tablet ? "tablet" : "phone");
    clearSignature();
    sharedApp().tabletOverride = tablet ? 1 : 0;
    showSigned(AnnotatedPdf({{}}));
    startSignature();
    tap(0, 300, 400);
    ASSERT_TRUE(captureUp());
    // The view belongs to the capture screen, so this reference is good only until the cancel at
    // the end of the pass.
    PVInkCommentView& drawing = *sig().captureController()->inkSignatureDrawingView();
    play("path 100 300 200 360 300 300 600\n");
    advance(pauseMs);
    ASSERT_NE(drawing.contextMenu(), nullptr);
    EXPECT_TRUE(drawing.drawBoundingBox());
    EXPECT_EQ(shownTitles(), items);

    // Line width: a picker or a menu of widths, then 7 points.
    mira::platform::Ref<PVInkSignatureContextMenu> first(drawing.contextMenu());
    first->performAction(PVInkSignatureContextMenu::kThicknessAction, nullptr);
    advance(500);
    EXPECT_TRUE(first->isThicknessPickerMenuVisible());
    // Exactly one of the two exists: the tablet shows its widths in a popover, the phone in a
    // property menu.
    EXPECT_EQ(first->popoverController() != nullptr, tablet);
    EXPECT_EQ(first->propertyMenu() != nullptr, !tablet);
    if (!tablet) {
      // Closed without a choice: it no longer counts as open, and the box and menu come back.
      EXPECT_FALSE(shownTitles().empty());
      // Hides the shared menu without a choice. The check that follows comes before the clock
      // moves, so the state has to change at once and not after the pause.
      menus.setMenuVisible(false, false);
      EXPECT_FALSE(first->isThicknessPickerMenuVisible());
      advance(pauseMs);
      ASSERT_NE(drawing.contextMenu(), nullptr);
      // Since first still holds a reference, the old menu is alive and its address can't be used
      // again. A different pointer therefore proves that a new menu was made.
      EXPECT_NE(drawing.contextMenu(), first.get());
      EXPECT_EQ(shownTitles(), items);
      // The closed menu is let go and the new one taken up, so that the width is asked for from
      // the menu now on screen.
      first = mira::platform::Ref<PVInkSignatureContextMenu>(drawing.contextMenu());
      first->performAction(PVInkSignatureContextMenu::kThicknessAction, nullptr);
      advance(500);
      ASSERT_NE(first->propertyMenu(), nullptr);
    }
    // Reports the choice directly, so the same line serves the tablet's picker and the phone's
    // menu.
    first->thicknessChanged(7);
    advance(500);
    EXPECT_FALSE(first->isThicknessPickerMenuVisible());
    EXPECT_EQ(drawing.strokeWidthInDocSpace(), 7);
    ASSERT_NE(drawing.contextMenu(), nullptr);
    // The menu that started the change must not be the one shown afterwards; first is still held,
    // so the pointers can be compared.
    EXPECT_NE(drawing.contextMenu(), first.get());
    EXPECT_TRUE(drawing.drawBoundingBox());
    EXPECT_EQ(shownTitles(), items);

    // Clear: the drawing starts over, the label asks for a signature again, no menu.
    drawing.contextMenu()->performAction(PVInkSignatureContextMenu::kClearAction, nullptr);
    advance(500);
    EXPECT_TRUE(drawing.inkList().empty());
    EXPECT_TRUE(drawing.drawingEnabled());
    ASSERT_NE(drawing.signHereLabel(), nullptr);
    EXPECT_FALSE(drawing.signHereLabel()->isHidden());
    EXPECT_EQ(drawing.contextMenu(), nullptr);
    EXPECT_TRUE(shownTitles().empty());
    sig().captureController()->cancelButtonPressed();
    advance(500);
    // The document is closed so that the phone pass builds its views under its own device setting.
    close();
  }
}

// Both rows follow one path up to Save. Without a stored author the placement then waits for the
// dialog, and once that is answered the remaining checks are the same for both.
TEST_F(PVInkSignatureTest, SaveStoresTheStrokesAndPlacesThemAtTheTapInBlack) {
  struct Row {
    const char* name;
    bool tablet;
    bool authorStored;
  } const rows[] = {{"tablet", true, true}, {"phone, no author stored", false, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    clearSignature();
    sharedApp().tabletOverride = r.tablet ? 1 : 0;
    showSigned(AnnotatedPdf({{}}));
    std::shared_ptr<SignatureAuthorDialog> dialog;
    // Starts from a copy of the current services and replaces only the author dialog, leaving the
    // rest as the fixture set them. The lambda writes to the local dialog, so it must not stay
    // installed after this pass.
    PVCommentUIServices s = commentUIServices();
    s.createAuthorViewController = [&dialog](PVCommentToolHandler* h) {
      dialog = std::make_shared<SignatureAuthorDialog>(h);
      return dialog;
    };
    setCommentUIServices(std::move(s));
    if (!r.authorStored) QorPrefs::shared().set_commentAuthor(std::nullopt);
    // The list is emptied first so that the event found below belongs to this pass and not to an
    // earlier capture.
    QorAnalyticsReader::shared().clearTracked();

    startSignature();
    tap(0, 300, 400);
    ASSERT_TRUE(captureUp());
    EXPECT_TRUE(MiraPreventExternalOpen::isPrevented());
    const auto tracked = QorAnalyticsReader::shared().tracked();
    EXPECT_NE(std::find(tracked.begin(), tracked.end(), QorAnalyticsReader::shared().constants().get_SIGNATURE_VIEW_LOADED()),
              tracked.end());
    PVInkSignatureViewController& capture = *sig().captureController();
    EXPECT_EQ(capture.title(), PVGetLocalizedString("IDS_SIGNATURE_TOOLBAR_TITLE"));
    EXPECT_EQ(capture.navigationItem()->rightBarButtonItem()->title(), PVGetLocalizedString("IDS_SAVE_STR"));
    // Three strokes in the capture area, 400 points wide.
    play("path 100 300 200 360 300 300 600\npath 150 400 350 420 500 380 600\npath 200 450 230 470 600\n");
    PVInkCommentView& drawing = *capture.inkSignatureDrawingView();
    ASSERT_EQ(drawing.inkList().size(), 3u);
    capture.doneButtonPressed();
    advance(500);
    // The block ends with the capture screen, even in the row where the placement is still waiting
    // for an author.
    EXPECT_FALSE(MiraPreventExternalOpen::isPrevented());
    if (!r.authorStored) {
      // Nothing is placed before the author dialog answers.
      ASSERT_TRUE(dialog);
      settle();
      EXPECT_EQ(saveModifiedDocumentTo(doc.get(), (dir.path / "waiting.pdf").string()), PVSaveResult::kNotModified);
      advance(500);
      EXPECT_EQ(root->presentedViewController(), dialog->controller.get());
      root->dismissViewControllerAnimated(false);
      // The author is stored before the handler goes on, because its absence is what held the
      // placement back. continueCreation then finishes it with the strokes from the closed screen.
      QorPrefs::shared().set_commentAuthor(std::string("Ada"));
      dialog->handler->continueCreation();
    }
    EXPECT_EQ(sig().captureController(), nullptr);
    EXPECT_EQ(ink().getCreationMode(), kInkToolModeNone);
    // Leaving signature mode is not enough: the ink tool itself must be inactive too, or the next
    // tap would still go to it.
    EXPECT_EQ(cm().getActiveToolType(), kCommentToolNone);
    EXPECT_TRUE(view->getAnalyticsFlagStatus(kAnalyticsSignatureAdded));
    ASSERT_TRUE(stored("signatureInkList"));
    ASSERT_TRUE(stored("signatureBoundingBox"));
    const auto saved = PVInkSignatureCommentHandlerIOS::savedSignature();
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->inkList.size(), 3u);

    const auto inks = SavedInks(saveTo(std::string("signed-") + (r.tablet ? "tablet" : "phone") + ".pdf"));
    ASSERT_EQ(inks.size(), 1u);
    const SavedInk& ink = inks[0];
    EXPECT_EQ(ink.color, (std::vector<double>{0, 0, 0}));
    EXPECT_NEAR(ink.opacity, 1, 1e-6);
    // The width is not scaled with the strokes: it is 3 on both devices although the strokes
    // shrink by different factors.
    EXPECT_NEAR(ink.width, 3, 1e-6);
    const auto b = pointBounds(ink);
    EXPECT_NEAR((b[0] + b[2]) / 2, 300, 1.0);
    EXPECT_NEAR((b[1] + b[3]) / 2, 400, 1.0);
    // The strokes span x from 100 to 500. Those 400 points become 150 on the tablet, a factor of
    // 0.375, and 75 on the phone, a factor of 0.1875. Dividing by unitsPerPoint turns saved page
    // units back into screen points.
    EXPECT_NEAR((b[2] - b[0]) / unitsPerPoint(), r.tablet ? 150 : 75, 1.0);
    // Removes the lambda that refers to this pass's dialog before that variable goes out of scope.
    setCommentUIServices({});
  }
}

TEST_F(PVInkSignatureTest, TheMenuAddsTheSavedSignatureEditsItOrASecondTapLeavesTheTool) {
  showSigned(AnnotatedPdf({{}}));
  // The box is 80 wide, below the tablet's limit of 150, so this signature can be placed at its
  // own size further down.
  storeSignature({{0, 0, 40, 20, 80, 0}}, {0, 0, 80, 20});
  // A second tap while the menu shows leaves the tool and creates nothing.
  startSignature();
  tap(0, 200, 200);
  ASSERT_NE(sig().creationMenu(), nullptr);
  EXPECT_EQ(sig().captureController(), nullptr);
  EXPECT_TRUE(sig().creationMenu()->canPerformAction(PVInkSignatureCreationContextMenu::kAddAction, nullptr));
  ASSERT_EQ(sig().creationMenu()->menuItems().size(), 2u);
  EXPECT_EQ(sig().creationMenu()->menuItems()[0]->title, PVGetLocalizedString("IDS_ADD_SIGNATURE_STR"));
  EXPECT_EQ(sig().creationMenu()->menuItems()[1]->title, PVGetLocalizedString("IDS_EDIT_SIGNATURE_STR"));
  tap(0, 400, 300);
  EXPECT_EQ(sig().creationMenu(), nullptr);
  EXPECT_EQ(ink().getCreationMode(), kInkToolModeNone);
  settle();
  // Saving is the proof that nothing was created: a document without changes reports kNotModified.
  EXPECT_EQ(saveModifiedDocumentTo(doc.get(), (dir.path / "none.pdf").string()), PVSaveResult::kNotModified);

  // A pan's end gives the placement up.
  startSignature();
  placeAt(200, 200);
  ASSERT_NE(sig().creationMenu(), nullptr);
  // Posted by hand in place of a real pan, so only the handler's answer to the notification is
  // tested.
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraPanAndZoomScrollViewConstants::notificationPanEnd(), nullptr);
  EXPECT_EQ(sig().creationMenu(), nullptr);
  EXPECT_EQ(ink().getCreationMode(), kInkToolModeNone);

  // A turn shows the menu again at the same spot; the choice of another tool gives it up.
  startSignature();
  placeAt(200, 200);
  PVInkSignatureCreationContextMenu* menu = sig().creationMenu();
  ASSERT_NE(menu, nullptr);
  const zq::IntegralPoint at = menu->location();
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  center.postNotificationName(MiraPanAndZoomScrollViewConstants::notificationDocumentViewOrientationChanged(), nullptr);
  // The same menu object has to survive the turn, which is why the plain pointer is compared and
  // then used again.
  ASSERT_EQ(sig().creationMenu(), menu);
  EXPECT_TRUE(menu->visible());
  EXPECT_NEAR(menu->location().x, at.x, 1);  // kept in whole page units
  EXPECT_NEAR(menu->location().y, at.y, 1);
  EXPECT_EQ(ink().getCreationMode(), kInkToolModeSignature);
  // Unlike the turn, this notification ends the placement, so menu must not be used from here on.
  center.postNotificationName(PVCommentsToolbarViewControllerConstants::notificationCommentToolSelected(), nullptr);
  EXPECT_EQ(sig().creationMenu(), nullptr);
  EXPECT_EQ(ink().getCreationMode(), kInkToolModeNone);

  // Add: the saved signature, at its size, centred on the tap, with the constant's width.
  startSignature();
  placeAt(200, 250);
  ASSERT_NE(sig().creationMenu(), nullptr);
  sig().creationMenu()->performAction(PVInkSignatureCreationContextMenu::kAddAction, nullptr);
  EXPECT_EQ(sig().creationMenu(), nullptr);
  EXPECT_EQ(ink().getCreationMode(), kInkToolModeNone);
  const auto inks = SavedInks(saveTo("added.pdf"));
  ASSERT_EQ(inks.size(), 1u);
  const auto b = pointBounds(inks[0]);
  EXPECT_NEAR((b[0] + b[2]) / 2, 200, 1.0);
  EXPECT_NEAR((b[1] + b[3]) / 2, 250, 1.0);
  // No limit applies here, so the factor is 1 and the width stays 80 points. The page units are
  // converted first because the view's zoom need not be 1.
  EXPECT_NEAR((b[2] - b[0]) / unitsPerPoint(), 80, 0.5);
  EXPECT_NEAR(inks[0].width, 3, 1e-6);

  // Edit: the capture screen with the saved strokes, drawing off, the dashed box shown.
  startSignature();
  placeAt(300, 300);
  sig().creationMenu()->performAction(PVInkSignatureCreationContextMenu::kEditAction, nullptr);
  ASSERT_TRUE(captureUp());
  PVInkCommentView& drawing = *sig().captureController()->inkSignatureDrawingView();
  EXPECT_EQ(drawing.inkList().size(), 1u);
  // A loaded signature counts as finished: drawing is off, and the box is shown without waiting
  // for a stroke.
  EXPECT_FALSE(drawing.drawingEnabled());
  EXPECT_TRUE(drawing.drawBoundingBox());
  sig().captureController()->cancelButtonPressed();
  advance(500);
  EXPECT_EQ(sig().captureController(), nullptr);
}

TEST_F(PVInkSignatureTest, AnEmptySaveRemovesBothKeysAndAVerticalStrokePlacesFiniteCoordinates) {
  showSigned(AnnotatedPdf({{}}));
  storeSignature({{0, 0, 40, 20}}, {0, 0, 40, 20});
  // Edit, clear by undoing everything, save: both keys go, nothing is placed.
  startSignature();
  placeAt(300, 300);
  sig().creationMenu()->performAction(PVInkSignatureCreationContextMenu::kEditAction, nullptr);
  ASSERT_TRUE(captureUp());
  // Leaves the drawing without strokes, so that Save takes its empty path instead of storing the
  // old signature again.
  sig().captureController()->inkSignatureDrawingView()->clearAndEnableDrawing();
  sig().captureController()->doneButtonPressed();
  advance(500);
  // Checked one by one, since a box left behind without strokes would be a stored value that is no
  // signature.
  EXPECT_FALSE(stored("signatureInkList"));
  EXPECT_FALSE(stored("signatureBoundingBox"));
  settle();
  EXPECT_EQ(saveModifiedDocumentTo(doc.get(), (dir.path / "empty.pdf").string()), PVSaveResult::kNotModified);

  // One vertical stroke drawn on the capture screen: stored as a box, placed with numbers.
  startSignature();
  placeAt(300, 300);
  // The capture screen opens rather than the menu because the empty save removed both keys.
  ASSERT_TRUE(captureUp());
  play("path 200 300 200 380 200 460 600\n");
  sig().captureController()->doneButtonPressed();
  advance(500);
  const auto saved = PVInkSignatureCommentHandlerIOS::savedSignature();
  ASSERT_TRUE(saved);
  // All points have x = 200, so the plain bounds would be 0 wide. A stored box with left equal to
  // right is dropped on reading, so it has to be widened to at least 1 for the signature to
  // survive.
  EXPECT_GE(saved->box[2] - saved->box[0], 1.0f);
  // And a stored-shape call with no width at all.
  startSignature();
  // A signature is stored by now, so this brings up the menu. It matters for the point it gives
  // the handler, around which the two direct calls place their strokes.
  placeAt(100, 100);
  // Passes a box of width 0 straight to the placement, past the widening done on saving. The scale
  // must treat it as one point wide, or dividing by the width would give values that are not
  // finite.
  sig().adjustSignatureBoundsAndCreate({{50, 10, 50, 90}}, {50, 10, 50, 90}, 3);
  sig().adjustSignatureBoundsAndCreate({{50, 10, 50, 9}}, {50, 9, 50, 10}, 3);
  const auto inks = SavedInks(saveTo("vertical.pdf"));
  // One ink from the drawn stroke and one from each direct call.
  ASSERT_EQ(inks.size(), 3u);
  for (const SavedInk& ink : inks) {
    for (const auto& s : ink.inkList)
      for (double n : s) EXPECT_TRUE(std::isfinite(n));
    for (double n : ink.rect) EXPECT_TRUE(std::isfinite(n));
  }
}

TEST_F(PVInkSignatureTest, ExternalOpensAreRefusedOnlyWhileTheCaptureScreenIsUp) {
  showSigned(AnnotatedPdf({{}}));
  const char* const ways[] = {"Save", "Cancel", "forced dismissal", "the document closed"};
  for (int way = 0; way < 4; ++way) {
    SCOPED_TRACE(ways[way]);
    if (!view) showSigned(AnnotatedPdf({{}}));
    clearSignature();
    // Also checks, from the second pass on, that the previous way of leaving left no block behind.
    EXPECT_FALSE(MiraPreventExternalOpen::isPrevented());
    startSignature();
    placeAt(300, 300);
    ASSERT_TRUE(captureUp());
    EXPECT_TRUE(MiraPreventExternalOpen::isPrevented());
    switch (way) {
      case 0: sig().captureController()->doneButtonPressed(); break;
      case 1: sig().captureController()->cancelButtonPressed(); break;
      case 2:
        mira::platform::NotificationCenter::defaultCenter().postNotificationName(
            UIApplicationConstants::notificationForceDismissModals(), nullptr);
        break;
      // Closing the document takes the view away while the capture screen is still presented, so
      // the block has to be lifted without the user leaving the screen.
      default: close();
    }
    advance(500);
    EXPECT_FALSE(MiraPreventExternalOpen::isPrevented());
    // Looks at the list itself as well, so that an entry left behind shows up directly.
    EXPECT_TRUE(MiraPreventExternalOpen::preventingObjects().empty());
    // After a close there is no view, and sig() and ink() can't be reached. The checks on the root
    // controller below hold for every way.
    if (view) {
      EXPECT_EQ(sig().captureController(), nullptr);
      EXPECT_EQ(ink().getCreationMode(), kInkToolModeNone);
    }
    EXPECT_EQ(root->presentedViewController(), nullptr);
  }
}

// Run under AddressSanitizer: capture, cancel and place cycles leave nothing behind.
TEST_F(PVInkSignatureTest, CaptureCancelAndPlaceCycles) {
  // One document serves all 200 passes, so anything a pass failed to release or reset would still
  // be there for the next.
  showSigned(AnnotatedPdf({{}}));
  for (int i = 0; i < 200; ++i) {
    // An even pass leaves a signature stored, and with one stored placeAt would open the menu
    // instead of the capture screen.
    clearSignature();
    startSignature();
    placeAt(300, 300);
    ASSERT_TRUE(captureUp());
    // Odd passes cancel. Even passes place twice: Save puts the dot at 300, 300, and Add then puts
    // the stored one at 100 + i, 200.
    if (i % 2) {
      sig().captureController()->cancelButtonPressed();
      advance(500);
    } else {
      // A dot has no width or height of its own, yet it must be stored as a valid signature, or
      // the menu expected below would not appear.
      sig().captureController()->inkSignatureDrawingView()->addDot({100, 100});
      sig().captureController()->doneButtonPressed();
      advance(500);
      startSignature();
      placeAt(100 + i, 200);
      ASSERT_NE(sig().creationMenu(), nullptr);
      sig().creationMenu()->performAction(PVInkSignatureCreationContextMenu::kAddAction, nullptr);
    }
    // Both branches must end without a capture controller; stopping at the first failure keeps the
    // later passes from building on it.
    ASSERT_EQ(sig().captureController(), nullptr);
  }
  EXPECT_FALSE(MiraPreventExternalOpen::isPrevented());
}

}  // namespace
}  // namespace talvoreader::testing
