// The selection menu and the text markup handler together: the items by the document's
// permissions, the menu beside the selection and after a pan, Copy, Define through the reference
// library, the markups saved as annotations (one per page of the selection), and the stops of the
// menu turned into dismissals.
#include "DocControllerSupport.h"
#include "RODEdurav/source/iOS/PVTextSelectorIOS.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "BuildingBlocks/iOS/UIKit/MiraBaseUIPopoverController.h"
#include "BuildingBlocks/iOS/UIKit/MiraReferenceLibraryViewController.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "RODEdurav/source/PVComment.h"
#include "RODEdurav/source/PVSaveModifiedDocument.h"
#include "RODEdurav/source/PVTextMarkupCommentHandler.h"
#include "RODEdurav/source/iOS/MiraTextMarkupCommentHandlerIOS.h"
#include "TextSelectionFixture.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/PopoverView.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/MiraPanAndZoomScrollViewConstants.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorErrorMapping.h"
#include "talvoreader/QorPrefs.h"
#include "talvoreader/QorRendererClient.h"
#include "testkit/Process.h"
#include "vellodoc/RangeInfoInterface.h"
#include "vellodoc/RendererInterface.h"
#include "zq/Vector.h"
#include "testkit/Corpus.h"

namespace talvoreader::testing {
namespace {

using mira::platform::make;
using mira::platform::Ref;
using mira::ui::MenuController;

// Points in page space, with y growing upwards. The text of PunctuatedPdf has its baselines at 700
// and 660, so 708 and 668 fall inside the letters of its first and second line. kDelta fits the
// words of WordsPdf: on the punctuated page "delta" ends near 292, and a press at 320 would miss
// it.
constexpr double kLine = 708, kAlpha = 105, kBravo = 175, kDelta = 320, kEcho = 100, kSecondLine = 668;

// A string of the viewer's resource bundle.
inline std::string ViewerString(const char* key) {
  // PVGetLocalizedString looks in the application's current resource bundle, which the whole
  // process shares. The viewer's bundle is put in for this one lookup and the former one put back
  // before returning, so an early return added in between would leave later lookups on the wrong
  // bundle.
  auto appBundle = sharedApp().resourceBundle;
  sharedApp().resourceBundle =
      mira::platform::Bundle::bundleWithPath(mira::testkit::AppBundleDir() + "/RODEduravResources.bundle");
  std::string text = PVGetLocalizedString(key);
  sharedApp().resourceBundle = appBundle;
  return text;
}

// Words on two lines, with punctuation: "Alpha, bravo ... delta" and "echo foxtrot".
std::string PunctuatedPdf(int pages = 1) {
  // Builds the file object by object. The pages share one content stream and one font, so a word
  // has the same coordinates on every page. The second Td is relative to the first: 700 - 40 puts
  // "echo foxtrot" at 660.
  mira::testkit::PdfBuilder b;
  const int content =
      b.AddStream("", "BT /F1 24 Tf 72 700 Td (Alpha, bravo ... delta) Tj 0 -40 Td (echo foxtrot) Tj ET");
  const int font = b.Add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  // Pages name their parent and the tree names its pages. Reserving the tree's object number first
  // lets the pages refer to it, and Set fills the object in once the list of kids is known.
  const int tree = b.Reserve();
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    const int page = b.Add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                           std::to_string(content) + " 0 R /Resources << /Font << /F1 " + std::to_string(font) +
                           " 0 R >> >> >>");
    kids += std::to_string(page) + " 0 R ";
  }
  b.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
  return b.Build(b.Add("<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>"));
}

// Runs the real selection menu and markup handler on a document shown in a key window. Much of
// what it sets is shared by the process (menu controller, factories, preferences, toasts,
// popover), so anything a test leaves there has to be undone in TearDown.
class PVTextSelectorIOSTest : public TextSelectionFixture {
 protected:
  void SetUp() override {
    TextSelectionFixture::SetUp();
    RegisterSelectionMenuWithViewerStrings();
    // The comment manager gets its text markup handler from this factory, so it is registered
    // before show() opens a document. Without it the markup actions would not run through the iOS
    // handler.
    PVCommentManager::registerToolHandlerFactory(PVCommentManager::kHandlerTextMarkup, [](PVCommentManager* m) {
      return static_cast<PVCommentToolHandler*>(MiraTextMarkupCommentHandlerIOS::create(m));
    });
    // The author is a shared preference, so the old value is kept for TearDown. The test name has
    // a letter outside ASCII, which makes the check of the saved author cover text encoding as
    // well.
    savedAuthor = QorPrefs::shared().get_commentAuthor();
    QorPrefs::shared().set_commentAuthor(std::string("Zoë"));
    window = make<mira::ui::Window>();
    window->makeKeyAndVisible();
    root = make<mira::ui::ViewController>();
    // The page's host view has to hang in a window with a root controller: the popover test
    // converts the selection's frame from the root view to window coordinates and places the
    // bubble within the window's bounds.
    mira::ui::SetRootViewController(*window, root.get());
    root->view()->setFrame({{0, 0}, {768, 1024}});
    root->view()->addSubview(host.get());
    controller = make<ViewedDocController>();
  }
  void TearDown() override {
    // The selection is closed first, while the window and views it is shown in still exist. Menu,
    // popover and toasts follow, and settle() lets the work they started finish before the views
    // are taken apart.
    closeSelection();
    MenuController::sharedMenuController().setMenuVisible(false);
    MenuController::sharedMenuController().menuItems.clear();
    MiraBaseUIPopoverController::dismissVisiblePopover();
    MiraToast::dismissActiveToastsOfAllStyles();
    settle();
    setTextSelectorMenuFactory({});
    // The host view is used by the base fixture too, so it is detached before the root controller
    // and window of this class are released.
    host->removeFromSuperview();
    root = nullptr;
    window = nullptr;
    QorPrefs::shared().set_commentAuthor(savedAuthor);
    TextSelectionFixture::TearDown();
  }
  // Opens a file and joins the selection to the scroll view and the controller. Tests with several
  // rows call it once per row; the manager and the controller are then set again from the current
  // `sel`, so menu() and selector() should be asked for afresh after each call.
  void show(const std::string& file, PDFViewMode mode = kViewModeSinglePage) {
    openSelectionPath(file, 612, 792, mode);
    sel->addHandler(new PageScrollHost(scroll.get()));
    controller->manager = sel.get();
    sel->setDocViewController(controller.get());
  }
  std::string write(const std::string& bytes, const std::string& name = "words.pdf") {
    return WriteFile(dir.path / name, bytes);
  }
  // A copy of `file` with the permissions of qpdf's 256-bit options (for instance --annotate=n).
  std::string restricted(const std::string& file, const std::string& option) {
    // The counter gives every copy its own name (restricted1.pdf, restricted2.pdf), so two copies
    // made with the same option in one test do not overwrite each other.
    const std::string out = (dir.path / ("restricted" + std::to_string(++restrictions) + ".pdf")).string();
    const auto r = mira::testkit::RunProcess({"qpdf", "--encrypt", "", "owner", "256", option, "--", file, out});
    // EXPECT and not ASSERT, because ASSERT can be used only in functions returning void. When
    // qpdf fails, the failure is recorded and the path is still returned.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return out;
  }
  ::TextSelectorMenu* menu() {
    // The cast gives null both when the selector has no menu and when its menu is of another type,
    // so a null result does not tell the two apart.
    auto* holder = dynamic_cast<TextSelectorMenuIOS*>(selector().menu());
    return holder ? holder->menu() : nullptr;
  }
  static std::vector<std::string> shownTitles() {
    std::vector<std::string> out;
    for (const auto& i : MenuController::sharedMenuController().visibleItems()) out.push_back(i->title);
    return out;
  }
  static std::string L(const char* key) { return ViewerString(key); }

  // The markup annotations of the document saved now, page by page.
  struct Markup {
    int page;
    std::string subtype, author;
    std::vector<double> quads, color;
    // A value no real opacity has: an annotation saved without /CA keeps -1 and fails the
    // comparison with the preference. A missing author is marked "-" in the same way.
    double opacity = -1;
  };
  // Saves the document through the product's own code and reads the result back with qpdf, so a
  // mistake shared by writer and reader would still show. Markups come in page order, and within a
  // page in the order of /Annots. If the file cannot be loaded the list is empty, and the callers'
  // check of its size fails.
  std::vector<Markup> savedMarkups(const std::string& name) {
    const std::string out = (dir.path / name).string();
    EXPECT_EQ(saveModifiedDocumentTo(doc.get(), out), PVSaveResult::kSaved);
    mira::testkit::CorpusFile f;
    f.path = out;
    std::vector<Markup> found;
    const auto q = mira::testkit::QpdfDocument::Load(f);
    if (!q) return found;
    for (int page = 0; page < q->pageCount(); ++page) {
      for (const auto& ref : q->Get(q->Page(page), "/Annots")) {
        const nlohmann::json& a = q->Resolve(ref);
        const std::string subtype = q->Get(a, "/Subtype");
        // Annotations of other kinds are passed over, so the counts the tests check are of text
        // markups alone.
        if (subtype != "/Highlight" && subtype != "/StrikeOut" && subtype != "/Underline") continue;
        Markup m;
        m.page = page;
        m.subtype = subtype;
        m.author = a.contains("/T") ? mira::testkit::QpdfDocument::Text(q->Get(a, "/T")) : "-";
        for (const auto& v : q->Get(a, "/QuadPoints")) m.quads.push_back(v.get<double>());
        for (const auto& v : q->Get(a, "/C")) m.color.push_back(v.get<double>());
        if (a.contains("/CA")) m.opacity = q->Get(a, "/CA").get<double>();
        found.push_back(m);
      }
    }
    return found;
  }

  // The quadrilaterals of the selection highlight's boxes on `page`, as the markup stores them: each
  // box's upper edge (the range's fourth and third corners), then its lower edge (first, second).
  std::vector<double> expectedQuads(int page) {
    // Has to be called while the selection stands: a markup action takes the selection away, and
    // without a range the result is empty. The renderer is asked on the document thread, and the
    // list is filled by reference there before it is returned here.
    std::vector<double> out;
    OnDocumentThread([&] {
      zqdoc::RangeInfo* range = doc->GetRenderer()->getHighlightRangeInfo(1, 0);
      if (!range) return;
      for (int i = 0; i < range->getBoxCount(page); ++i) {
        vqt::Vector quad(0, 8);
        range->getQuadpoints(page, i, &quad);
        if (quad.length() != 8) continue;
        // Two numbers per corner. For a box from (10, 20) to (50, 40) the range gives 10 20, 50
        // 20, 50 40, 10 40; the order 6 7 4 5 0 1 2 3 turns this into 10 40, 50 40, 10 20, 50 20.
        for (size_t j : {6, 7, 4, 5, 0, 1, 2, 3}) out.push_back(quad.get(j).toFloat());
      }
    });
    return out;
  }
  static void expectNear(const std::vector<double>& got, const std::vector<double>& want) {
    // The sizes are asserted first because the loop indexes `want` by the length of `got`. A
    // failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.01) << i;
  }

  Ref<mira::ui::Window> window;
  Ref<mira::ui::ViewController> root;
  Ref<ViewedDocController> controller;
  // Optional, so that a name that was never set can be put back as unset and not as an empty one.
  std::optional<std::string> savedAuthor;
  int restrictions = 0;
};

TEST_F(PVTextSelectorIOSTest, TheMenuOffersTheMarkupsOnlyWhenCommentsArePermitted) {
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  const std::string plain = write(WordsPdf());
  struct Row {
    const char* name;
    std::string file;
    std::vector<std::string> titles;
  };
  // Titles are compared as a list, so their order counts as well as their presence. Without the
  // comment permission the three markups drop out, and Copy and Define stay side by side.
  const Row rows[] = {
      {"permitted", plain,
       {L("IDS_COPY_COMMAND_LABEL"), L("IDS_HIGHLIGHT_COMMAND_LABEL"), L("IDS_STRIKEOUT_COMMAND_LABEL"),
        L("IDS_UNDERLINE_COMMAND_LABEL"), L("IDS_DEFINE_COMMAND_LABEL")}},
      {"no comments", restricted(plain, "--annotate=n"), {L("IDS_COPY_COMMAND_LABEL"), L("IDS_DEFINE_COMMAND_LABEL")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    show(row.file);
    ASSERT_TRUE(longPress(0, kBravo, kLine));
    ASSERT_NE(menu(), nullptr);
    EXPECT_TRUE(menu()->observersAdded());
    ASSERT_TRUE(MenuController::sharedMenuController().isMenuVisible());
    EXPECT_EQ(shownTitles(), row.titles);
    // The menu view lies over the selection, widened by the handles' icons.
    EXPECT_EQ(menu()->superview(), scroll.get());
    // at() answers in pixels and view frames are in points, hence the division by the screen's
    // scale: at a scale of 2, a word at pixel 350 lies at point 175.
    const QorPoint word = at(0, kBravo, kLine);
    const mira::platform::Rect f = menu()->frame();
    const double s = zqdev::mainScreenScale();
    EXPECT_LE(f.origin.x, word.x / s);
    EXPECT_GE(f.origin.x + f.size.width, word.x / s);
    EXPECT_LE(f.origin.y, word.y / s);
    EXPECT_GE(f.origin.y + f.size.height, word.y / s);
  }
}

TEST_F(PVTextSelectorIOSTest, TheMenuFollowsTheSelectionAtTheEndOfAPanAndLeavesWhenItIsGone) {
  show(write(WordsPdf()));
  ASSERT_TRUE(longPress(0, kBravo, kLine));
  const mira::platform::Rect before = menu()->frame();
  // Doubling the zoom with no scroll offset moves the word to the right, so a menu that did not
  // follow would keep its old x. The call itself announces no pan, which is why the notification
  // is posted by hand.
  sel->setZoomAndScrollOffset(2.0, 0, 0);
  auto& center = mira::platform::NotificationCenter::defaultCenter();
  center.postNotificationName(MiraPanAndZoomScrollViewConstants::notificationPanEnd());
  settle();
  ASSERT_EQ(menu()->superview(), scroll.get());
  EXPECT_TRUE(MenuController::sharedMenuController().isMenuVisible());
  EXPECT_GT(menu()->frame().origin.x, before.origin.x);
  const QorPoint word = at(0, kBravo, kLine);
  const double s = zqdev::mainScreenScale();
  EXPECT_LE(menu()->frame().origin.x, word.x / s);
  EXPECT_GE(menu()->frame().origin.x + menu()->frame().size.width, word.x / s);

  // The selection is cleared elsewhere; the end of a scroll finds no handles: the menu goes.
  selector().hideSelection();
  // After the first notification the menu has already gone and its observers with it. The second
  // pass checks that a further notification does not bring it back.
  for (const std::string& name : {MiraPanAndZoomScrollViewConstants::notificationScrollDidEnd(),
                                  MiraPanAndZoomScrollViewConstants::notificationDocumentViewOrientationChanged()}) {
    center.postNotificationName(name);
    settle();
    EXPECT_EQ(menu()->superview(), nullptr);
    EXPECT_FALSE(menu()->visible());
    EXPECT_FALSE(MenuController::sharedMenuController().isMenuVisible());
    EXPECT_FALSE(menu()->observersAdded());
  }
}

TEST_F(PVTextSelectorIOSTest, ChoosingACommentToolRemovesTheSelection) {
  show(write(WordsPdf()));
  ASSERT_TRUE(longPress(0, kBravo, kLine));
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      "PVCommentsToolbarViewControllerConstantsnotificationCommentToolSelected");
  settle();
  EXPECT_FALSE(selector().isSelectionShown());
  EXPECT_EQ(selectedText(), "");
}

TEST_F(PVTextSelectorIOSTest, CopyWritesThePasteboardOrShowsWhyNot) {
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  const std::string plain = write(WordsPdf());
  struct Row {
    const char* name;
    std::string file;
    std::string pasteboard;
    size_t toasts;
  };
  const Row rows[] = {{"permitted", plain, "bravo", 0}, {"forbidden", restricted(plain, "--extract=n"), "before", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    show(row.file);
    // A known text is put on the pasteboard before each row. It removes what the row before
    // copied, and in the forbidden row it tells a pasteboard left alone from one that was emptied.
    mira::platform::Pasteboard::generalPasteboard()->setString("before");
    ASSERT_TRUE(longPress(0, kBravo, kLine));
    menu()->performAction("copyText:", nullptr);
    settle();
    EXPECT_EQ(Normalised(Pasteboard()), row.pasteboard);
    EXPECT_EQ(menu()->superview(), nullptr);
    size_t toasts = 0;
    // Toasts are matched by their text, so one shown for another reason does not count. Each
    // comparison adds 0 or 1.
    for (const auto& t : MiraToast::activeToasts()) toasts += t->text == PVGetLocalizedString("IDS_COPY_NOT_PERMITTED_STR");
    EXPECT_EQ(toasts, row.toasts);
    EXPECT_FALSE(selector().isSelectionShown());
    MiraToast::dismissActiveToastsOfAllStyles();
  }
}

TEST_F(PVTextSelectorIOSTest, DefineLooksUpTheWordWithoutItsPunctuation) {
  show(write(PunctuatedPdf()));
  struct Row {
    const char* name;
    std::string term;
  };
  // The row's name serves both as trace label and as the exact selection expected. The second row
  // is the edge case in which stripping the punctuation leaves nothing: Define still opens, with
  // an empty term.
  for (const Row& row : {Row{"Alpha,", "Alpha"}, Row{"...", ""}}) {
    SCOPED_TRACE(row.name);
    if (row.term.empty()) {
      // The handles drawn in from "bravo" onto the dots alone.
      ASSERT_TRUE(longPress(0, kBravo, kLine));
      // The end handle goes first. In this font the dots run from about 213 to 233, so 232 extends
      // "bravo" to "bravo ..." and 215 then brings the start past the word. Moving the start first
      // would take it beyond the end handle. The third number is the page, counted from 0.
      selector().moveHandle(false, {232, kLine, 0});
      settle();
      selector().moveHandle(true, {215, kLine, 0});
      settle();
    } else {
      // The end handle past the comma.
      ASSERT_TRUE(longPress(0, kAlpha, kLine));
      // "Alpha," runs from 72 to about 140 at this size, so 142 lies just behind the comma. The
      // long press alone need not include the comma; the assertion below makes sure the selection
      // has it before Define is asked to drop it.
      selector().moveHandle(false, {142, kLine, 0});
      settle();
    }
    ASSERT_EQ(selectedText(), row.name);
    menu()->performAction("define:", nullptr);
    settle();
    EXPECT_EQ(menu()->selectedText(), row.term);
    auto* popover = menu()->popoverController();  // the fixture's device is a tablet
    ASSERT_NE(popover, nullptr);
    auto* library = dynamic_cast<MiraReferenceLibraryViewController*>(popover->contentViewController());
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->term(), row.term);
    // The selection stays.
    EXPECT_TRUE(selector().isSelectionShown());
    // The popover is closed between rows, so the next row finds the one opened by its own Define.
    MiraBaseUIPopoverController::dismissVisiblePopover();
    settle();
  }
}

// After a turn the Define popover comes back pointing at the selection where the page now shows
// it: at once when the document view has been laid out again, and once more when the status bar
// has turned.
TEST_F(PVTextSelectorIOSTest, TheDefinePopoverIsShownAgainAtTheSelectionAfterATurn) {
  show(write(WordsPdf()));
  ASSERT_TRUE(longPress(0, kBravo, kLine));
  menu()->performAction("define:", nullptr);
  settle();
  // The strong reference keeps this popover alive through the turns. The later comparisons of
  // pointers then prove that the same popover is shown again and not a new one at a reused
  // address.
  Ref<MiraBaseUIPopoverController> popover(menu()->popoverController());
  ASSERT_TRUE(popover && popover->isPopoverVisible());
  // Where the popover's bubble belongs: its arrow up or down at the selection's frame.
  auto expected = [&] {
    // Worked out afresh at each call, since the selection's frame changes with the zoom and the
    // window's bounds may change with a turn.
    const mira::platform::Rect target = root->view()->convertRectToView(menu()->selectedTextFrame(), nullptr);
    return mira::ui::PlaceBubble(popover->popoverContentSize(), target, window->bounds(), 3).frame;
  };
  const mira::platform::Rect first = popover->bubbleView()->placement().frame;
  EXPECT_EQ(first, expected());

  // The document view is laid out anew for the turn (here the page shown twice as large).
  sel->setZoomAndScrollOffset(2.0, 0, 0);
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraPanAndZoomScrollViewConstants::notificationDocumentViewOrientationChanged());
  settle();
  EXPECT_EQ(menu()->popoverController(), popover.get());
  EXPECT_TRUE(popover->isPopoverVisible());
  // Both checks are needed. expected() starts from the menu's own frame, so if neither the menu
  // nor the popover had moved, the comparison below would still pass.
  EXPECT_NE(popover->bubbleView()->placement().frame, first);
  EXPECT_EQ(popover->bubbleView()->placement().frame, expected());
  EXPECT_TRUE(selector().isSelectionShown());

  // The status bar's turn ends after the page has moved once more: the popover follows again.
  sel->setZoomAndScrollOffset(1.5, 0, 0);
  mira::platform::Application::shared().rotateTo(mira::platform::InterfaceOrientation::LandscapeLeft);
  advance(1000);
  settle();
  EXPECT_EQ(menu()->popoverController(), popover.get());
  EXPECT_TRUE(popover->isPopoverVisible());
  EXPECT_EQ(popover->bubbleView()->placement().frame, expected());
  // Turned back to portrait because the application object is shared and its orientation would
  // carry over into the tests that follow.
  mira::platform::Application::shared().rotateTo(mira::platform::InterfaceOrientation::Portrait);
  advance(1000);
  settle();
  EXPECT_TRUE(popover->isPopoverVisible());
}

TEST_F(PVTextSelectorIOSTest, AMarkupWithoutCommentPermissionOrHandlesDismissesTheMenu) {
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  show(restricted(write(WordsPdf()), "--annotate=n"));
  ASSERT_TRUE(longPress(0, kBravo, kLine));
  // The action is performed by name. The menu does not offer Highlight for this file, so this
  // reaches the handler's own permission check behind the menu.
  menu()->performAction("highlightText:", nullptr);
  settle();
  EXPECT_TRUE(selector().markups.empty());
  EXPECT_FALSE(menu()->visible());
  EXPECT_FALSE(menu()->observersAdded());
  // Asked for with the handles gone.
  selector().hideSelection();
  EXPECT_FALSE(menu()->showContextualMenuOnPage(0));
  EXPECT_FALSE(MenuController::sharedMenuController().isMenuVisible());
  // The end of a pan or a turn after the document view's controller has gone.
  ASSERT_TRUE(longPress(0, kBravo, kLine));
  // The selection and its handles are there this time; what is missing is the controller's
  // manager. The menu has to go for that reason alone, without showing itself again.
  controller->manager = nullptr;
  for (const std::string& name : {MiraPanAndZoomScrollViewConstants::notificationPanEnd(),
                                  MiraPanAndZoomScrollViewConstants::notificationDocumentViewOrientationChanged()}) {
    mira::platform::NotificationCenter::defaultCenter().postNotificationName(name);
    settle();
    EXPECT_FALSE(menu()->visible());
    EXPECT_EQ(menu()->superview(), nullptr);
  }
}

TEST_F(PVTextSelectorIOSTest, EachMarkupIsSavedWithItsQuadrilateralsColourAndAuthor) {
  QorPrefs& prefs = QorPrefs::shared();
  struct Row {
    const char* action;
    std::string subtype;
    QorColor color;
    float opacity;
  };
  // Colours and opacities are read from the preferences, so the rows hold whatever the defaults
  // are and show that each action uses its own pair.
  const Row rows[] = {
      {"highlightText:", "/Highlight", prefs.get_highlightColor(), prefs.get_highlightOpacity()},
      {"strikeoutText:", "/StrikeOut", prefs.get_strikeOutColor(), prefs.get_strikeOutOpacity()},
      {"underlineText:", "/Underline", prefs.get_underlineColor(), prefs.get_underlineOpacity()},
  };
  int run = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.action);
    // The running number gives each row its own source and output file, so no row reads the markup
    // saved by the one before.
    show(write(WordsPdf(), "words" + std::to_string(++run) + ".pdf"));
    ASSERT_TRUE(longPress(0, kDelta, kLine));
    // The end handle over the next line: two lines of the page.
    selector().moveHandle(false, {kEcho + 20, kSecondLine, 0});
    settle();
    ASSERT_EQ(selectedText(), "delta echo");
    // Taken before the action, which removes the selection these boxes are read from.
    const std::vector<double> want = expectedQuads(0);
    menu()->performAction(row.action, nullptr);
    settle();
    EXPECT_FALSE(selector().isSelectionShown());
    const auto markups = savedMarkups("marked" + std::to_string(run) + ".pdf");
    ASSERT_EQ(markups.size(), 1u);
    const Markup& m = markups[0];
    EXPECT_EQ(m.subtype, row.subtype);
    EXPECT_EQ(m.author, "Zoë");
    ASSERT_EQ(m.color.size(), 3u);
    EXPECT_NEAR(m.color[0], row.color.red, 1e-3);
    EXPECT_NEAR(m.color[1], row.color.green, 1e-3);
    EXPECT_NEAR(m.color[2], row.color.blue, 1e-3);
    EXPECT_NEAR(m.opacity, row.opacity, 1e-3);
    // Two lines, eight numbers each, the first line first.
    ASSERT_EQ(m.quads.size(), 16u);
    expectNear(m.quads, want);
    // Index 1 is the height of the first box's upper edge and index 9 that of the second's. Page y
    // grows upwards, so the line near 708 has to give the larger number than the line near 668.
    EXPECT_GT(m.quads[1], m.quads[9]);
    // Each box along its upper edge from left to right, then along its lower edge: readers draw an
    // underline at the second pair of points.
    for (size_t q = 0; q < m.quads.size(); q += 8) {
      const double* c = &m.quads[q];
      EXPECT_LT(c[0], c[2]);
      EXPECT_NEAR(c[1], c[3], 0.01);
      EXPECT_LT(c[4], c[6]);
      // The margin of 5 points also rules out a box collapsed to almost no height, which a plain
      // "greater than" would let through.
      EXPECT_GT(c[1], c[5] + 5) << "upper edge first";
    }
  }
}

TEST_F(PVTextSelectorIOSTest, ASelectionOverTwoPagesGivesOneMarkupPerPage) {
  show(write(PunctuatedPdf(2)), kViewModeContinuous);
  ASSERT_TRUE(longPress(0, kEcho + 10, kSecondLine));
  selector().moveHandle(false, {kAlpha, kLine, 1});
  settle();
  // A test for a prefix: rfind from position 0 gives 0 only if the text begins so. The drag ends
  // inside "Alpha,", and the exact letter it stops at is left open.
  ASSERT_EQ(selectedText().rfind("echo foxtrot Alp", 0), 0u);
  const std::vector<double> first = expectedQuads(0), second = expectedQuads(1);
  // Selecting has asked for repaints of its own. They are taken away here, so the pages collected
  // at the end come from what happens after this point.
  takeRepaints();
  menu()->performAction("highlightText:", nullptr);
  settle();
  const auto markups = savedMarkups("two-pages.pdf");
  ASSERT_EQ(markups.size(), 2u);
  EXPECT_EQ(markups[0].page, 0);
  EXPECT_EQ(markups[1].page, 1);
  // The selection starts on the last line of the first page, so that page contributes a single box
  // of eight numbers.
  EXPECT_EQ(markups[0].quads.size(), 8u);
  expectNear(markups[0].quads, first);
  expectNear(markups[1].quads, second);
  // A set, because a page may be repainted several times; what matters is that both pages occur.
  std::set<int32_t> repainted;
  for (const auto& r : takeRepaints()) repainted.insert(r.page);
  EXPECT_TRUE(repainted.count(0) && repainted.count(1));
}

TEST_F(PVTextSelectorIOSTest, APageOutsideTheDocumentFallsBackToTheSelectionsFirstPage) {
  show(write(PunctuatedPdf(2)), kViewModeContinuous);
  ASSERT_TRUE(longPress(1, kBravo, kLine));
  // The document has pages 0 and 1, so -1 and 7 lie just below and well above the range. The
  // selection is on page 1, and that is the number expected in the rectangle handed back,
  // whichever page was asked for.
  for (QorPageNum page : {-1, 7}) {
    SCOPED_TRACE(page);
    QorDocRect out;
    std::vector<std::shared_ptr<zqdoc::Comment>> made;
    OnDocumentThread([&] {
      made = PVTextMarkupCommentHandler::createTextMarkupCommentImpl(doc.get(), sel->getLivenessToken(), 2, page, 2,
                                                                     1, 1, 0, 1, zq::String("A"), out);
    });
    EXPECT_EQ(made.size(), 1u);
    EXPECT_EQ(out.flags, 1);
    // The comments were made on the document thread and are let go there too. Left to the end of
    // the loop body, the last references held here would be dropped on the test's thread.
    OnDocumentThread([&] { made.clear(); });
  }
  settle();
}

TEST_F(PVTextSelectorIOSTest, AFailedCreationIsReportedThroughTheDocument) {
  show(write(WordsPdf()));
  ASSERT_TRUE(longPress(0, kBravo, kLine));
  QorDocRect out;
  std::vector<std::shared_ptr<zqdoc::Comment>> made;
  // Errors are counted from here, as the client may already hold some. The check for exactly one
  // more also catches a failure reported twice.
  const size_t before = doc->getRendererClient()->reportedErrors().size();
  // A kind the document layer does not make.
  OnDocumentThread([&] {
    made = PVTextMarkupCommentHandler::createTextMarkupCommentImpl(doc.get(), sel->getLivenessToken(), 99, 0, 1, 1,
                                                                   1, 0, 1, zq::String("A"), out);
  });
  settle();
  EXPECT_TRUE(made.empty());
  ASSERT_EQ(doc->getRendererClient()->reportedErrors().size(), before + 1);
  EXPECT_EQ(doc->getRendererClient()->reportedErrors().back().code, kQorErrorGeneric);
}

TEST_F(PVTextSelectorIOSTest, SupportedOperationsFollowPermissionsAndNoteText) {
  if (!mira::testkit::HaveTool("qpdf")) GTEST_SKIP() << "qpdf absent";
  const std::string plain = write(WordsPdf());
  auto withContents = [](const char* text) {
    vqt::Dict d(4);
    // A null text leaves the property out of the dictionary, while "" stores an empty one. The
    // first two rows expect the same answer for both: there is no note to open.
    if (text) d.set(vqt::Value::fromInt(zqdoc::kPropContents), zq::String(text).toVqtString());
    return d;
  };
  struct Row {
    const char* name;
    std::string file;
    const char* contents;
    uint32_t ops;
  };
  // What may be done to a markup in a document that can be modified. Opening a note depends on its
  // text alone: it is added to these for "seen", remains by itself when the file is locked, and
  // without text a locked file leaves 0.
  const uint32_t edit = kCommentOpColor | kCommentOpOpacity | kCommentOpClear;
  const Row rows[] = {
      {"no note", plain, nullptr, edit},
      {"empty note", plain, "", edit},
      {"note", plain, "seen", edit | kCommentOpOpenNote},
      {"locked, note", restricted(plain, "--modify=none"), "seen", kCommentOpOpenNote},
      {"locked, no note", restricted(plain, "--modify=none"), nullptr, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    show(row.file);
    // Asked for after show(), since the handler comes from the manager of the document now open.
    // The cast is to the class shared by platforms, which declares the method under test.
    auto* handler = dynamic_cast<PVTextMarkupCommentHandler*>(
        commentManagerOf(sel.get())->getToolHandlerForType(kCommentToolHighlight));
    ASSERT_NE(handler, nullptr);
    PVComment comment(nullptr, withContents(row.contents));
    EXPECT_EQ(handler->getSupportedOperations(&comment), row.ops);
  }
}

}  // namespace
}  // namespace talvoreader::testing
