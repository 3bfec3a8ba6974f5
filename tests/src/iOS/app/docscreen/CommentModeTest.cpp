// Comment and ink modes of the document screen over documents opened through the reader's own
// factories, with the comment screens the application installs, on the virtual clock: the
// toolbar's comments button, the comments item's Done and its popup-note hiding, freehand ink with
// Undo, Redo, Save and Cancel driven by taps and drags, items that outlive their controllers, the
// 3D progress path, a tapped note without a note editor, and the screens on both devices against
// their approved images.
#include <cmath>

#include "../../../../BuildingBlocks/iOS/UIKit/AccessibilityWalk.h"
#include "../opening/OpeningTestSupport.h"
#include "testkit/QpdfJson.h"
#include "RODEdurav/source/PVCommentManager.h"
#include "RODEdurav/source/PVSaveModifiedDocument.h"
#include "RODEdurav/source/iOS/PV3DProgressViewHandlerIOS.h"
#include "RODEdurav/source/iOS/PVCommentHandlersIOS.h"
#include "RODEdurav/source/iOS/PVCommentManagerIOS.h"
#include "RODEdurav/source/iOS/PVInkCommentHandlerIOS.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "app/MiraAppDelegate.h"
#include "app/MiraDocumentViewControllerReader.h"
#include "app/MiraPDFDocumentNavigationItem.h"
#include "app/QorCommentsToolbarViewController.h"
#include "app/QorInkToolbarViewController.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/uikit/Accessibility.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "BuildingBlocks/iOS/UIKit/UIApplication+QorUtils.h"
#include "strings/LocalizedString.h"
#include "platform/testing/ScreenshotComparison.h"
#include "talvoreader/QorPrefs.h"
#include "testkit/Corpus.h"

namespace talvoreader::testing {

MIRA_DEFINE_OPENING_TEST_APP()

namespace {

using mira::platform::Ref;

// One page of text with a sticky note near its top left corner.
std::string NotePdf() {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve(), tree = b.Reserve();
  const int font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const int content = b.AddStream("", "BT /F1 18 Tf 72 600 Td (Draw here) Tj ET");
  const int note = b.Add("<< /Type /Annot /Subtype /Text /Rect [100 700 124 724] /Contents (Hello) /T (Ann) /C [1 1 0] >>");
  const int page = b.Add("<< /Type /Page /Parent " + std::to_string(tree) +
                         " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + std::to_string(font) +
                         " 0 R >> >> /Contents " + std::to_string(content) + " 0 R /Annots [" + std::to_string(note) +
                         " 0 R] >>");
  b.Set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  return b.Build(catalog);
}

// One page of text, certified so that comments may be added but the document and its form fields
// may not be changed (a certification at level 3, over a form whose signature flags are set).
std::string CertifiedForCommentsPdf() {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve(), tree = b.Reserve();
  const int font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const int content = b.AddStream("", "BT /F1 18 Tf 72 600 Td (Comments only) Tj ET");
  const int sig = b.Add("<< /Type /Sig /Reference [<< /Type /SigRef /TransformMethod /DocMDP "
                        "/TransformParams << /Type /TransformParams /P 3 /V /1.2 >> >>] >>");
  const int page = b.Add("<< /Type /Page /Parent " + std::to_string(tree) +
                         " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " + std::to_string(font) +
                         " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>");
  b.Set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R /AcroForm << /Fields [] /SigFlags 3 >> "
                 "/Perms << /DocMDP " + std::to_string(sig) + " 0 R >> >>");
  return b.Build(catalog);
}

// The /Ink annotations of a saved file, page by page, as `qpdf --json` reads them.
int InkCount(const std::string& file) {
  mira::testkit::CorpusFile f;
  f.path = file;
  const auto q = mira::testkit::QpdfDocument::Load(f);
  if (!q) return -1;
  int n = 0;
  for (int p = 0; p < q->pageCount(); ++p) {
    const nlohmann::json& annots = q->Get(q->Page(p), "/Annots");
    if (!annots.is_array()) continue;
    for (const auto& a : annots) n += q->Get(a, "/Subtype") == "/Ink" ? 1 : 0;
  }
  return n;
}

class CommentModeTest : public OpeningTest {
 protected:
  void SetUp() override {
    OpeningTest::SetUp();
    registerCommentHandlersIOS();
    installReaderCommentUIServices();
    savedAuthor = QorPrefs::shared().get_commentAuthor();
    QorPrefs::shared().set_commentAuthor(std::nullopt);
    // The application's tint, as its delegate sets it at launch: the comments toolbar wears it.
    savedTint = UIApplication_BuildingBlocks::tintColor();
    UIApplication_BuildingBlocks::setTintColor(MiraAppDelegateConstants::appTintColor());
  }
  void TearDown() override {
    OpeningTest::TearDown();
    setCommentUIServices({});
    QorPrefs::shared().set_commentAuthor(savedAuthor);
    UIApplication_BuildingBlocks::setTintColor(savedTint);
  }
  MiraDocumentViewControllerReader* show(const std::string& path) {
    loading = open(path);
    return reader();
  }
  MiraDocumentViewControllerReader* reader() const {
    return dynamic_cast<MiraDocumentViewControllerReader*>(nav->topViewController());
  }
  MiraBaseNavigationItem* top() const { return reader()->navigationItemStack()->topNavigationItem(); }
  PVCommentManager* comments() const {
    return static_cast<PVCommentManager*>(reader()->docViewManager()->getCommentManager());
  }
  void tapItem(MiraBaseUIBarButtonItem* item) {
    ASSERT_NE(item, nullptr);
    window->layoutIfNeeded();
    tapView(item->viewElement());
  }
  // The document toolbar's comments button, tapped as a person does.
  MiraCommentsNavigationItem* enterComments() {
    tapItem(reader()->defaultNavigationItem()->commentsAndToolsButton());
    return dynamic_cast<MiraCommentsNavigationItem*>(top());
  }
  MiraInkNavigationItem* startInk(MiraCommentsNavigationItem* item) {
    auto* toolbar = item->toolbarController();
    if (!toolbar) return nullptr;
    tapView(toolbar->toolButtons()->button(PVCommentsToolbarButtons::kInk));
    return dynamic_cast<MiraInkNavigationItem*>(top());
  }
  // A stroke across the pages view, at `y` points below its top.
  void stroke(double y) {
    mira::ui::View* pages = reader()->pagesView();
    ASSERT_NE(pages, nullptr);
    const auto f = pages->convertRectToView(pages->bounds(), nullptr);
    const double x0 = f.origin.x + f.size.width * 0.3, x1 = f.origin.x + f.size.width * 0.6;
    const double top = f.origin.y + y;
    mira::platform::TestDriver(*window).path({{x0, top}, {(x0 + x1) / 2, top + 30}, {x1, top}}, 400);
    advance(500);
    settle();
  }
  std::string save(const std::string& name) {
    advance(1000);
    settle();
    const std::string out = (dir.path / name).string();
    return saveModifiedDocumentTo(reader()->docViewManager()->getDocument(), out) == PVSaveResult::kSaved ? out
                                                                                                          : std::string();
  }
  bool barsIn() const { return !nav->isNavigationBarHidden(); }
  void waitPastFade() { advance(MiraDocumentViewControllerReaderConstants::fadeDelay() * 1000 + 1500); }

  Ref<MiraDocLoaderControllerReader> loading;
  std::optional<std::string> savedAuthor;
  mira::platform::Color savedTint;
};

TEST_F(CommentModeTest, TheCommentsButtonShowsTheToolbarHoldsTheBarsAndDoneGivesTheDocumentToolbarBack) {
  ASSERT_NE(show(WriteFile(dir.path / "note.pdf", NotePdf())), nullptr);
  MiraCommentsNavigationItem* item = enterComments();
  ASSERT_NE(item, nullptr);
  const Ref<MiraCommentsNavigationItem> first(item);
  EXPECT_TRUE(item->hidesBackButton);
  EXPECT_TRUE(item->fadeSuppressed());
  EXPECT_FALSE(item->toolbarIsTranslucent());
  ASSERT_EQ(item->rightBarButtonItems.size(), 1u);
  EXPECT_EQ(item->rightBarButtonItems[0].get(), item->doneButton());
  EXPECT_EQ(item->doneButton()->accessibilityLabel, "Done");
  EXPECT_TRUE(item->doneControl()->exclusiveTouch);
  EXPECT_EQ(item->title, "Choose a tool");
  ASSERT_TRUE(item->toolbarButtonItems());
  // Every tool, those typed into the note editor among them.
  PVCommentsToolbarButtons* tools = item->toolbarController()->toolButtons();
  EXPECT_EQ(tools->enabledTools(),
            (std::vector<PVCommentsToolbarButtons::Tool>{
                PVCommentsToolbarButtons::kStickyNote, PVCommentsToolbarButtons::kHighlight,
                PVCommentsToolbarButtons::kStrikeout, PVCommentsToolbarButtons::kUnderline,
                PVCommentsToolbarButtons::kFreeText, PVCommentsToolbarButtons::kInk,
                PVCommentsToolbarButtons::kInkSignature}));
  // Every tool lies on the screen.
  window->layoutIfNeeded();
  for (const auto tool : {PVCommentsToolbarButtons::kStickyNote, PVCommentsToolbarButtons::kInkSignature}) {
    mira::ui::Button* b = tools->button(tool);
    const auto f = b->convertRectToView(b->bounds(), nullptr);
    EXPECT_TRUE(window->bounds().containsPoint(f.origin) &&
                f.origin.x + f.size.width <= window->bounds().size.width)
        << tool;
  }

  // The bars stay in while the mode is on.
  waitPastFade();
  EXPECT_TRUE(barsIn());
  // Authoring entered again pushes nothing more.
  comments()->enterCommentAuthoring();
  settle();
  EXPECT_EQ(reader()->navigationItemStack()->navigationItemStack().size(), 2u);

  tapView(item->doneControl());
  EXPECT_EQ(top(), reader()->defaultNavigationItem());
  EXPECT_TRUE(barsIn());
  waitPastFade();
  EXPECT_FALSE(barsIn());

  // Coming back makes a fresh item.
  tapView(reader()->view());  // the bars come back on a tap
  MiraCommentsNavigationItem* again = enterComments();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, first.get());
  EXPECT_EQ(first->toolbarController(), nullptr);
  tapView(again->doneControl());
  EXPECT_EQ(top(), reader()->defaultNavigationItem());
}

// The markup tools on both devices, pressed as a person does: the first press gives the comment
// manager the tool and shows its instruction (the title on a tablet; the short title and a toast on
// a phone), a second press turns it off and brings the pick-a-tool title back, another tool takes
// over with one tool-selected notification per press, and Done resets toolbar and comment manager.
// A phone shows a tool's toast for its first three presses only, and always announces it.
TEST_F(CommentModeTest, TheMarkupToolsToggleTitleCountTheirToastsAndDoneResetsThem) {
  const std::string counter = "highlightInstructionCount";
  auto& defaults = mira::platform::UserDefaults::standardUserDefaults();
  const struct {
    const char* name;
    mira::platform::DeviceProfile profile;
    bool tablet;
  } devices[] = {{"tablet", mira::platform::DeviceProfile::tablet(), true},
                 {"phone", mira::platform::DeviceProfile::phone(), false}};
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  const auto observer = mira::platform::make<mira::platform::Object>();
  int selected = 0;
  std::vector<std::string> announced;
  center.addObserver(observer.get(), PVCommentsToolbarViewControllerConstants::notificationCommentToolSelected(), nullptr,
                     [&](const mira::platform::Notification&) { ++selected; });
  center.addObserver(observer.get(), mira::ui::kUIAccessibilityAnnouncementNotification, nullptr,
                     [&](const mira::platform::Notification& n) {
                       const auto* info = n.userInfo.asDictionary();
                       const std::string* text = info ? info->at(mira::ui::kUIAccessibilityAnnouncementKey).asString() : nullptr;
                       announced.push_back(text ? *text : "");
                     });
  for (const auto& device : devices) {
    SCOPED_TRACE(device.name);
    useProfile(device.profile);
    defaults.removeObjectForKey(counter);
    ASSERT_NE(show(WriteFile(dir.path / (std::string(device.name) + ".pdf"), NotePdf())), nullptr);
    MiraCommentsNavigationItem* item = enterComments();
    ASSERT_NE(item, nullptr);
    PVCommentsToolbarButtons* tools = item->toolbarController()->toolButtons();
    mira::ui::Button* highlight = tools->button(PVCommentsToolbarButtons::kHighlight);
    mira::ui::Button* underline = tools->button(PVCommentsToolbarButtons::kUnderline);
    const auto toasts = [] { return MiraToast::activeToasts().size(); };
    selected = 0;
    announced.clear();

    tapView(highlight);
    EXPECT_EQ(comments()->getActiveToolType(), kCommentToolHighlight);
    EXPECT_TRUE(highlight->isSelected());
    EXPECT_EQ(top()->title, device.tablet ? "Drag across text to highlight it." : "Highlight");
    EXPECT_EQ(nav->navigationBar()->topItem()->title, top()->title);
    EXPECT_EQ(toasts(), device.tablet ? 0u : 1u);
    tapView(highlight);
    EXPECT_EQ(comments()->getActiveToolType(), kCommentToolNone);
    EXPECT_FALSE(highlight->isSelected());
    EXPECT_EQ(tools->activeTool(), kCommentToolNone);
    EXPECT_EQ(top()->title, "Choose a tool");
    EXPECT_EQ(toasts(), 0u);
    EXPECT_EQ(selected, 2);

    tapView(highlight);
    tapView(underline);
    EXPECT_EQ(selected, 4);
    EXPECT_FALSE(highlight->isSelected());
    EXPECT_TRUE(underline->isSelected());
    EXPECT_EQ(comments()->getActiveToolType(), kCommentToolUnderline);

    // The fourth highlight press on a phone: no toast, the announcement and the short title still.
    tapView(highlight);
    EXPECT_EQ(defaults.integerForKey(counter).value_or(0), device.tablet ? 0 : 3);
    tapView(highlight);
    tapView(highlight);
    EXPECT_EQ(toasts(), 0u);
    EXPECT_EQ(defaults.integerForKey(counter).value_or(0), device.tablet ? 0 : 3);
    EXPECT_EQ(top()->title, device.tablet ? "Drag across text to highlight it." : "Highlight");
    // A phone announces every press that picks the tool; a tablet shows the instruction as its title.
    EXPECT_EQ(std::count(announced.begin(), announced.end(), "Drag across text to highlight it."), device.tablet ? 0 : 4);

    tapView(item->doneControl());
    EXPECT_EQ(top(), reader()->defaultNavigationItem());
    EXPECT_EQ(comments()->getActiveToolType(), kCommentToolNone);
    EXPECT_FALSE(highlight->isSelected());
    EXPECT_EQ(tools->activeTool(), kCommentToolNone);
    for (const std::string& fault : toolkit_test::AccessibilityFaults(*window)) ADD_FAILURE() << fault;
    closeAll();
  }
  center.removeObserver(observer.get());
  defaults.removeObjectForKey(counter);
}

TEST_F(CommentModeTest, APopupNoteHidesTheBarAndItsDismissalShowsItOnlyWhenItWasTheOneThatHidIt) {
  ASSERT_NE(show(WriteFile(dir.path / "note.pdf", NotePdf())), nullptr);
  MiraCommentsNavigationItem* item = enterComments();
  ASSERT_NE(item, nullptr);
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  center.postNotificationName(PVCommentsNotifications::popUpShown(), nullptr);
  EXPECT_TRUE(nav->isNavigationBarHidden());
  EXPECT_TRUE(item->wasVisible());
  center.postNotificationName(PVCommentsNotifications::popUpDismissed(), nullptr);
  EXPECT_FALSE(nav->isNavigationBarHidden());
  EXPECT_FALSE(item->wasVisible());

  nav->setNavigationBarHidden(true, false);
  center.postNotificationName(PVCommentsNotifications::popUpShown(), nullptr);
  EXPECT_FALSE(item->wasVisible());
  center.postNotificationName(PVCommentsNotifications::popUpDismissed(), nullptr);
  EXPECT_TRUE(nav->isNavigationBarHidden());
  nav->setNavigationBarHidden(false, false);
  tapView(item->doneControl());
}

TEST_F(CommentModeTest, InkUndoAndRedoFollowTheDrawingSaveCommitsAnInkCommentAndCancelLeavesNone) {
  const std::string input = WriteFile(dir.path / "note.pdf", NotePdf());
  ASSERT_NE(show(input), nullptr);
  MiraCommentsNavigationItem* comments = enterComments();
  ASSERT_NE(comments, nullptr);

  // Cancel first: nothing is left.
  MiraInkNavigationItem* ink = startInk(comments);
  ASSERT_NE(ink, nullptr);
  stroke(120);
  EXPECT_TRUE(ink->undoButtonEnabled());
  tapItem(ink->cancelButton());
  EXPECT_EQ(top(), comments);
  EXPECT_EQ(save("cancelled.pdf"), "");  // nothing changed, nothing written

  ink = startInk(comments);
  ASSERT_NE(ink, nullptr);
  ASSERT_EQ(ink->rightBarButtonItems.size(), 3u);
  EXPECT_EQ(ink->rightBarButtonItems[0].get(), ink->saveButton());
  EXPECT_EQ(ink->rightBarButtonItems[1].get(), ink->redoButton());
  EXPECT_EQ(ink->rightBarButtonItems[2].get(), ink->undoButton());
  ASSERT_EQ(ink->leftBarButtonItems.size(), 1u);
  EXPECT_EQ(ink->leftBarButtonItems[0].get(), ink->cancelButton());
  EXPECT_EQ(ink->saveButton()->accessibilityLabel, "Save");
  EXPECT_EQ(ink->undoButton()->accessibilityLabel, "Undo");
  EXPECT_EQ(ink->redoButton()->accessibilityLabel, "Redo");
  EXPECT_TRUE(ink->fadeSuppressed());

  struct Step {
    const char* what;
    bool undo, redo;
  };
  std::vector<Step> seen;
  const auto look = [&](const char* what) { seen.push_back({what, ink->undoButtonEnabled(), ink->redoButtonEnabled()}); };
  look("new");
  stroke(120);
  look("one path");
  stroke(220);
  look("two paths");
  tapItem(ink->undoButton());
  look("undo");
  tapItem(ink->undoButton());
  look("undo both");
  tapItem(ink->redoButton());
  look("redo");
  // The bar shows the states at once: a disabled button's view leaves the accessibility tree.
  EXPECT_TRUE(ink->undoButton()->viewElement()->isAccessibilityElement);
  const Step expected[] = {{"new", false, false},  {"one path", true, false}, {"two paths", true, false},
                           {"undo", true, true},   {"undo both", false, true}, {"redo", true, true}};
  ASSERT_EQ(seen.size(), std::size(expected));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(expected[i].what);
    EXPECT_EQ(seen[i].undo, expected[i].undo);
    EXPECT_EQ(seen[i].redo, expected[i].redo);
  }
  // The bars stay in while drawing.
  waitPastFade();
  EXPECT_TRUE(barsIn());

  // With an author stored, Save commits at once (without one, the author dialog asks first).
  QorPrefs::shared().set_commentAuthor(std::string("Ink Tester"));
  tapItem(ink->saveButton());
  EXPECT_EQ(top(), comments);
  const std::string saved = save("inked.pdf");
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(InkCount(input), 0);
  EXPECT_EQ(InkCount(saved), 1);
  tapView(comments->doneControl());
  EXPECT_EQ(top(), reader()->defaultNavigationItem());
}

// The handlers delete the controllers; an item still on the stack must then do nothing, whatever
// is tapped. Run under AddressSanitizer this catches a call through the gone controller.
TEST_F(CommentModeTest, ItemsThatOutliveTheirControllersDoNothingWhenTapped) {
  ASSERT_NE(show(WriteFile(dir.path / "note.pdf", NotePdf())), nullptr);
  QorDocViewManager* vm = reader()->docViewManager();

  std::unique_ptr<PVCommentsToolbarViewController> toolbar = createCommentsToolbarController(vm);
  ASSERT_NE(toolbar, nullptr);
  toolbar->push();
  Ref<MiraCommentsNavigationItem> comments(dynamic_cast<MiraCommentsNavigationItem*>(top()));
  ASSERT_NE(comments, nullptr);
  toolbar.reset();
  EXPECT_EQ(comments->toolbarController(), nullptr);
  tapView(comments->doneControl());
  EXPECT_EQ(top(), comments.get());

  std::unique_ptr<PVInkToolbarViewController> inkToolbar = createInkToolbarController(vm);
  ASSERT_NE(inkToolbar, nullptr);
  inkToolbar->push();
  inkToolbar->setUndoButtonEnabled(true);
  inkToolbar->setRedoButtonEnabled(true);
  Ref<MiraInkNavigationItem> ink(dynamic_cast<MiraInkNavigationItem*>(top()));
  ASSERT_NE(ink, nullptr);
  inkToolbar.reset();
  EXPECT_EQ(ink->toolbarController(), nullptr);
  for (MiraBaseUIBarButtonItem* button : {ink->undoButton(), ink->redoButton(), ink->saveButton(), ink->cancelButton()})
    tapItem(button);
  EXPECT_EQ(top(), ink.get());
  reader()->popNavigationItem(ink.get());
  reader()->popNavigationItem(comments.get());
}

TEST_F(CommentModeTest, TheProgressOf3DCommentsLeavesNoItemBehind) {
  ASSERT_NE(show(WriteFile(dir.path / "note.pdf", NotePdf())), nullptr);
  {
    PV3DProgressViewHandlerIOS progress(reader()->docViewManager());
    progress.show();
    EXPECT_EQ(top(), reader()->defaultNavigationItem());
    EXPECT_EQ(reader()->navigationItemStack()->navigationItemStack().size(), 1u);
  }
  // The toolbar fades as before.
  waitPastFade();
  EXPECT_FALSE(barsIn());
}

// Without a note editor a tap on a note shows nothing and leaves nothing waiting for it to close,
// so the next tap is the screen's as before (it brings the faded bars back).
TEST_F(CommentModeTest, ATapOnANoteWithoutAnEditorLeavesTheNextTapToTheScreen) {
  ASSERT_NE(show(WriteFile(dir.path / "note.pdf", NotePdf())), nullptr);
  waitPastFade();
  ASSERT_FALSE(barsIn());
  // The note's top left corner (page point 100, 724) in the window.
  QorDocViewManager* vm = reader()->docViewManager();
  const zq::RealPoint inView = vm->pagePointToView({112, 712}, 0);
  const double scale = mira::ui::Screen::mainScreen().scale();
  mira::ui::View* pages = reader()->pagesView();
  const mira::platform::Point onNote = pages->convertPointToView({inView.x / scale, inView.y / scale}, nullptr);
  mira::platform::TestDriver(*window).tap(onNote);
  advance(1000);
  settle();
  // Nothing is left waiting for the note to close: the next tap is not taken to close it.
  EXPECT_EQ(comments()->getInteractionState(), kInteractionIdle);
  tapView(reader()->view());
  EXPECT_TRUE(barsIn());
}

// A document whose permissions forbid comments keeps its comments button: a press opens the lock's
// screen over that document instead of the tools, so the person sees why. A refusal that names
// another open document opens nothing here.
TEST_F(CommentModeTest, TheCommentsButtonOnADocumentThatForbidsCommentsOpensTheLocksScreen) {
  const mira::testkit::CorpusFile* file = mira::testkit::CorpusFileNamed("qpdf/minimal-signed-restricted.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  const struct {
    const char* name;
    mira::platform::DeviceProfile profile;
    bool tablet;
  } devices[] = {{"phone", mira::platform::DeviceProfile::phone(), false},
                 {"tablet", mira::platform::DeviceProfile::tablet(), true}};
  for (const auto& device : devices) {
    SCOPED_TRACE(device.name);
    useProfile(device.profile);
    // Another document stays open beneath the refusing one.
    ASSERT_NE(show(WriteFile(dir.path / "other.pdf", NotePdf())), nullptr);
    const Ref<MiraDocLoaderControllerReader> other = loading;
    QorDocViewManager* otherManager = reader()->docViewManager();
    const std::filesystem::path copy = dir.path / (std::string(device.name) + "-restricted.pdf");
    std::filesystem::copy_file(file->path, copy, std::filesystem::copy_options::overwrite_existing);
    ASSERT_NE(show(copy.string()), nullptr);
    MiraPDFDocumentNavigationItem* item = reader()->defaultNavigationItem();
    ASSERT_FALSE(reader()->docViewManager()->isOperationPermitted(1, 0, true));
    ASSERT_TRUE(item->canPerformAction(MiraPDFDocumentNavigationItem::kSecurity));
    EXPECT_TRUE(item->commentsAndToolsButton()->isEnabled());

    const auto refusal = mira::platform::make<PVDocViewManagerValue>(otherManager);
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(
        PVCommentManagerIOSNotifications::notificationAlertUserCannotEdit(), refusal.get());
    EXPECT_EQ(item->presentedMenu(), nullptr);

    EXPECT_EQ(enterComments(), nullptr);
    advance(1000);
    settle();
    EXPECT_EQ(top(), item);
    ASSERT_NE(item->presentedMenu(), nullptr);
    if (device.tablet) {
      auto* popover = dynamic_cast<MiraBaseUIPopoverController*>(item->presentedMenu());
      ASSERT_NE(popover, nullptr);
      EXPECT_TRUE(popover->isPopoverVisible());
    } else {
      EXPECT_EQ(nav->presentedViewController(), item->presentedMenu());
    }
    expectScreenApproved("docscreen", std::string("comments-refused-") + device.name);
    MiraBaseUIPopoverController::dismissVisiblePopover();
    if (mira::ui::ViewController* shown = nav->presentedViewController()) shown->dismissViewControllerAnimated(false);
    settle();
    advance(1000);
    closeAll();
  }
}

// Each tool the toolbar selects, on both devices (a phone adds the tool's toast); a second press
// gives it up again (the signature tool too, whose ending resets the toolbar in turn).
TEST_F(CommentModeTest, EachSelectedToolMatchesItsApprovedImage) {
  const mira::testkit::CorpusFile* file = mira::testkit::CorpusFileNamed("pysample/002-trivial-libre-office-writer.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  auto& defaults = mira::platform::UserDefaults::standardUserDefaults();
  const struct {
    PVCommentsToolbarButtons::Tool tool;
    const char* name;
    const char* counter;
  } tools[] = {{PVCommentsToolbarButtons::kHighlight, "highlight", "highlightInstructionCount"},
               {PVCommentsToolbarButtons::kStrikeout, "strikeout", "strikeOutInstructionCount"},
               {PVCommentsToolbarButtons::kUnderline, "underline", "underlineInstructionCount"},
               {PVCommentsToolbarButtons::kInkSignature, "signature", "signatureInstructionCount"}};
  const auto open = [this](const mira::testkit::CorpusFile& f, const std::string& name) {
    const std::filesystem::path copy = dir.path / name;
    std::filesystem::copy_file(f.path, copy, std::filesystem::copy_options::overwrite_existing);
    return show(copy.string());
  };
  for (const auto& device : BothDevices()) {
    SCOPED_TRACE(device.name);
    useProfile(device.profile);
    ASSERT_NE(open(*file, std::string(device.name) + ".pdf"), nullptr);
    MiraCommentsNavigationItem* item = enterComments();
    ASSERT_NE(item, nullptr);
    waitPastFade();
    PVCommentsToolbarButtons* buttons = item->toolbarController()->toolButtons();
    for (const auto& t : tools) {
      SCOPED_TRACE(t.name);
      defaults.removeObjectForKey(t.counter);
      mira::ui::Button* button = buttons->button(t.tool);
      tapView(button);
      EXPECT_TRUE(button->isSelected());
      advance(500);
      expectScreenApproved("docscreen", std::string("comments-") + t.name + "-" + device.name);
      tapView(button);
      EXPECT_FALSE(button->isSelected());
      EXPECT_EQ(comments()->getActiveToolType(), kCommentToolNone);
      defaults.removeObjectForKey(t.counter);
    }
    tapView(item->doneControl());
    closeAll();
  }
}

TEST_F(CommentModeTest, TheCommentAndInkScreensOnBothDevicesMatchTheirApprovedImages) {
  const mira::testkit::CorpusFile* file = mira::testkit::CorpusFileNamed("pysample/002-trivial-libre-office-writer.pdf");
  if (!file) GTEST_SKIP() << "corpus absent";
  const auto shot = [this](const std::string& name) { expectScreenApproved("docscreen", name); };
  for (const auto& device : BothDevices()) {
    SCOPED_TRACE(device.name);
    useProfile(device.profile);
    // A copy of its own per device: no page or zoom remembered from an earlier opening.
    const std::filesystem::path copy = dir.path / (std::string(device.name) + ".pdf");
    std::filesystem::copy_file(file->path, copy, std::filesystem::copy_options::overwrite_existing);
    ASSERT_NE(show(copy.string()), nullptr);
    MiraCommentsNavigationItem* comments = enterComments();
    ASSERT_NE(comments, nullptr);
    waitPastFade();
    shot(std::string("comments-") + device.name);
    MiraInkNavigationItem* ink = startInk(comments);
    ASSERT_NE(ink, nullptr);
    EXPECT_EQ(ink->title, std::string(device.name) == "tablet" ? "Draw with your finger." : "");
    stroke(150);
    shot(std::string("ink-") + device.name);
    tapItem(ink->cancelButton());
    tapView(comments->doneControl());
    EXPECT_EQ(top(), reader()->defaultNavigationItem());
    closeAll();
  }
}

// The author dialog asked for the first sticky note: a forced dismissal (as when a document is
// handed in) after the keyboard came closes it, storing no name and making no note; and when its
// document is closed under it, Save only stores the name (the waiting note is not made on a handler
// that went with the document).
TEST_F(CommentModeTest, TheAuthorDialogGoesOnAForcedDismissalAndOutlivesItsDocument) {
  for (const bool forced : {true, false}) {
    SCOPED_TRACE(forced ? "forced dismissal" : "document closed");
    QorPrefs::shared().set_commentAuthor(std::nullopt);
    const std::string file = WriteFile(dir.path / (forced ? "forced.pdf" : "closed.pdf"), NotePdf());
    ASSERT_NE(show(file), nullptr);
    MiraCommentsNavigationItem* item = enterComments();
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->toolbarController(), nullptr);
    tapView(item->toolbarController()->toolButtons()->button(PVCommentsToolbarButtons::kStickyNote));
    // A point of the page below its text.
    mira::ui::View* pages = reader()->pagesView();
    ASSERT_NE(pages, nullptr);
    const auto f = pages->convertRectToView(pages->bounds(), nullptr);
    mira::platform::TestDriver driver(*window);
    driver.tap({f.origin.x + f.size.width / 2, f.origin.y + f.size.height * 0.6});
    advance(1000);
    settle();
    const std::string save = PVGetLocalizedString("IDS_SAVE_STR"), skip = PVGetLocalizedString("IDS_SKIP_STR");
    ASSERT_TRUE(driver.centreOfLabel(skip)) << "no author dialog";
    driver.type("Ada");
    settle();
    if (forced) {
      mira::platform::NotificationCenter::defaultCenter().postNotificationName(
          UIApplicationConstants::notificationForceDismissModals());
      advance(1000);
      settle();
      EXPECT_FALSE(driver.centreOfLabel(skip)) << "the dialog stayed";
      EXPECT_FALSE(QorPrefs::shared().get_commentAuthor());
      nav->popViewControllerAnimated(false);
    } else {
      nav->popViewControllerAnimated(false);
      advance(1000);
      settle();
      const auto at = driver.centreOfLabel(save);
      ASSERT_TRUE(at) << "the dialog went with its document";
      driver.tap(*at);
      advance(1000);
      settle();
      EXPECT_EQ(QorPrefs::shared().get_commentAuthor(), std::optional<std::string>("Ada"));
    }
    advance(1000);
    settle();
    // No note was made: the file keeps its one note.
    mira::testkit::CorpusFile saved;
    saved.path = file;
    const auto q = mira::testkit::QpdfDocument::Load(saved);
    ASSERT_TRUE(q);
    EXPECT_EQ(q->Get(q->Page(0), "/Annots").size(), 1u);
  }
}

// A document whose certification lets comments be added but not the document or its fields changed
// shows the comments toolbar with its signature tool dimmed, on both devices; a press on it selects
// nothing.
TEST_F(CommentModeTest, TheSignatureToolIsDimmedWhereTheDocumentRefusesSignatures) {
  const std::string file = WriteFile(dir.path / "certified.pdf", CertifiedForCommentsPdf());
  for (const auto& device : BothDevices()) {
    SCOPED_TRACE(device.name);
    useProfile(device.profile);
    ASSERT_NE(show(file), nullptr);
    MiraCommentsNavigationItem* item = enterComments();
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->toolbarController(), nullptr);
    waitPastFade();
    PVCommentsToolbarButtons* buttons = item->toolbarController()->toolButtons();
    mira::ui::Button* signature = buttons->button(PVCommentsToolbarButtons::kInkSignature);
    EXPECT_FALSE(signature->userInteractionEnabled);
    EXPECT_TRUE(buttons->button(PVCommentsToolbarButtons::kHighlight)->userInteractionEnabled);
    tapView(signature);
    EXPECT_FALSE(signature->isSelected());
    EXPECT_EQ(comments()->getActiveToolType(), kCommentToolNone);
    advance(500);
    expectScreenApproved("docscreen", std::string("comments-signature-refused-") + device.name);
    tapView(item->doneControl());
    closeAll();
  }
}

}  // namespace
}  // namespace talvoreader::testing
