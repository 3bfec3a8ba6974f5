// Taps on links: what each kind of address does (asked, opened at once, ignored), the move to a
// destination inside the document with the position before the jump, the flash over the link and
// its removal, the tap tolerance at two zooms, overlapping links, and a hit without a rectangle.
#include "../PaintedTiles.h"
#include "reader_ios_src/MiraPDFLinkHandlerIOS.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../ReaderDocumentSupport.h"
#include "../ReaderTestSupport.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "LinkHandlerTestSupport.h"
#include "platform/foundation/Application.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "strings/PVString.h"
#include "strings/StringPlaceholders.h"
#include "talvoreader/QorTileManager.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {
namespace {

using mira::platform::Ref;

// Drops the rectangle from every hit, as no hit of the document layer does.
class RectlessLinkHandler : public MiraPDFLinkHandlerIOS {
 public:
  // The base class runs first because it stores the hit that the removal then edits. Its answer is
  // passed on unchanged, so the tap is still wanted and only the flash has nothing to cover.
  bool WantsTapGesture(GestureID g, QorPageNum page, QorPoint point) override {
    const bool hit = MiraPDFLinkHandlerIOS::WantsTapGesture(g, page, point);
    linkDictionary().remove(vqt::Value::fromInt(kLinkKeyRect));
    return hit;
  }
};

// Both strings are pasted unchanged into an annotation by LinkPdf(), so they must be valid PDF
// syntax. Parentheses inside a URI need a backslash, as in the javascript row.
struct Link {
  const char* rect;    // page space
  const char* action;  // the /A dictionary's body
};

// Page 1: the links; pages 2 to 5 plain.
const std::vector<Link> kLinks = {
    {"100 600 200 650", "/S /GoTo /D [@2 /Fit]"},
    {"100 500 200 550", "/S /URI /URI (https://example.com:8080/a?b=1)"},
    {"100 400 200 450", "/S /URI /URI (mailto:someone@example.com)"},
    {"100 300 200 350", "/S /URI /URI (tel:+15551234)"},
    {"300 600 400 650", "/S /URI /URI (ftp://example.com/f)"},
    {"300 500 400 550", "/S /URI /URI (javascript:alert\\(1\\))"},
    {"300 400 400 450", "/S /URI /URI (https://good.example@evil.example/x)"},
    {"300 300 400 350", "/S /URI /URI (https://first.example/)"},
    {"350 300 450 350", "/S /URI /URI (https://second.example/)"},
    {"100 200 200 250", "/S /URI /URI (HTTP://Example.COM/a b%41)"},
    {"300 200 400 250", "/S /URI /URI (http:no-host)"},
    {"100 100 200 150", "/S /URI /URI (https://bad.example/%FF)"},
};

// Builds the five-page document in memory. Catalog, page tree and pages refer to one another, so
// their object numbers are reserved first and their bodies set once every number they mention is
// known.
std::string LinkPdf() {
  mira::testkit::PdfBuilder b;
  const int catalog = b.Reserve();
  const int tree = b.Reserve();
  const int pages[5] = {b.Reserve(), b.Reserve(), b.Reserve(), b.Reserve(), b.Reserve()};
  std::string annots;
  for (const Link& l : kLinks) {
    std::string action = l.action;
    // "@2" stands for a reference to the page with index 2, whose object number exists only at run
    // time. If that number were 5, "/D [@2 /Fit]" would become "/D [5 0 R /Fit]". Only the first
    // mark in an action is replaced.
    const size_t at = action.find("@2");
    if (at != std::string::npos) action.replace(at, 2, std::to_string(pages[2]) + " 0 R");
    // Annotations go in as separate objects in the order of kLinks. That order decides which of
    // two overlapping links is hit, so moving rows changes what the tests expect.
    annots += std::to_string(b.Add("<< /Type /Annot /Subtype /Link /Border [0 0 0] /Rect [" + std::string(l.rect) +
                                   "] /A << " + action + " >> >>")) +
              " 0 R ";
  }
  std::string kids;
  for (int i = 0; i < 5; ++i) {
    kids += std::to_string(pages[i]) + " 0 R ";
    std::string page = "<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792]";
    // Only the first page carries links, which is why the loop over kLinks has to finish before
    // this one starts.
    if (i == 0) page += " /Annots [" + annots + "]";
    b.Set(pages[i], page + " >>");
  }
  // The count has to agree with the size of the pages array and the bound of the loop above.
  b.Set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count 5 >>");
  b.Set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  return b.Build(catalog);
}

class MiraPDFLinkHandlerIOSTest : public LinkHandlerTest {
 protected:
  void SetUp() override {
    LinkHandlerTest::SetUp();
    // The 640 by 1136 that open() gives the manager is this frame at two pixels to the point, so a
    // change to one needs a change to the other.
    controller->view()->setFrame({{0, 0}, {320, 568}});
    showController();
    mira::platform::Application::shared().setURLOpener(nullptr);
  }
  void TearDown() override {
    // Visible alerts are shared by the whole process. One left by a test that stopped early would
    // be counted by the next test, so it is closed here with Cancel, which opens no address.
    for (mira::ui::AlertView* a : mira::ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(a->cancelButtonIndex(), false);
    LinkHandlerTest::TearDown();
  }
  // The default argument is evaluated at each call, so every open() gets a new handler with no hit
  // left from before. The manager holds a plain pointer to the document, so the document has to be
  // loaded first and outlive it.
  void open(PDFViewMode mode = kViewModeSinglePage, MiraPDFLinkHandlerIOS* h = new MiraPDFLinkHandlerIOS()) {
    doc = std::make_unique<QorDocument>(WriteFile(dir.path / "links.pdf", LinkPdf()));
    OpenDocument(*doc);
    ASSERT_EQ(doc->getLoadState(), kLoadStateLoaded);
    manager = std::make_unique<QorDocViewManager>(doc.get(), &loader, 640, 1136);
    manager->setDocViewController(controller.get());
    QorLastViewedPosition p;
    p.viewMode = mode;
    manager->applyInitialPosition(p);
    handler = h;
    manager->addHandler(handler);
    settle();
  }
  // Turns a point in page space, where y grows upward, into whole galley pixels at the current
  // zoom. Points worked out before a zoom are therefore no use after it.
  QorPoint galley(QorPageNum page, double x, double y) const {
    const zq::RealPoint g = manager->pagePointToGalley({x, y}, page);
    return {static_cast<int32_t>(std::lround(g.x)), static_cast<int32_t>(std::lround(g.y))};
  }
  // A tap through the document view manager, as the page's gesture delivers it; answers whether a
  // handler wanted it.
  bool tap(QorPoint at) {
    // Both calls carry the same gesture number, and the second is made only when the first found a
    // taker, since asking is what makes the handler look up the link.
    const GestureID g = QorDocViewManager::nextGestureID();
    const bool wanted = manager->wantsTapGesture(g, at);
    if (wanted) manager->handleTapGesture(g, at);
    return wanted;
  }
  bool tapPage(double x, double y) { return tap(galley(0, x, y)); }
  static std::vector<mira::ui::AlertView*> alerts() { return mira::ui::AlertView::visibleAlerts(); }
  // The list belongs to the shared application and may already hold addresses, so tests compare it
  // with its length before the tap instead of expecting it to be empty.
  static std::vector<std::string> opened() {
    std::vector<std::string> out;
    for (const auto& u : mira::platform::Application::shared().openedURLs()) out.push_back(u.absoluteString());
    return out;
  }
  // Counts the flashes really present in the controller's view, which can be checked apart from
  // the handler's own pointer to its flash.
  size_t linkViewsShown() const {
    size_t n = 0;
    for (const auto& v : controller->view()->subviews()) n += dynamic_cast<MiraPDFLinkView*>(v.get()) != nullptr;
    return n;
  }

  mira::testkit::ScratchDir dir{"mira-links-"};
};

TEST_F(MiraPDFLinkHandlerIOSTest, AddressesAreAskedOpenedAtOnceOrIgnored) {
  open();
  // The coordinates are page points inside the rectangles of kLinks, mostly their centres: 150,
  // 525 is the middle of [100 500 200 550]. The point 375, 325 lies in both [300 300 400 350] and
  // [350 300 450 350], so the earlier link must win.
  struct Row {
    const char* name;
    double x, y;
    const char* shown;   // the alert's address; "" for no alert
    const char* opened;  // opened (after Open when asked); "" for nothing
  } rows[] = {
      {"https with a port asks", 150, 525, "https://example.com:8080", "https://example.com:8080/a?b=1"},
      {"mailto opens at once", 150, 425, "", "mailto:someone@example.com"},
      {"tel has no host: nothing", 150, 325, "", ""},
      {"ftp is no known scheme", 350, 625, "", ""},
      {"javascript is no known scheme", 350, 525, "", ""},
      {"the user part is not shown as the host", 350, 425, "https://evil.example",
       "https://good.example@evil.example/x"},
      {"the first of two overlapping links", 375, 325, "https://first.example", "https://first.example/"},
      {"escapes made uniform", 150, 225, "http://Example.COM", "HTTP://Example.COM/a%20bA"},
      {"http without a host: nothing", 350, 225, "", ""},
      {"an escape that is no UTF-8: nothing", 150, 125, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const size_t before = opened().size();
    EXPECT_TRUE(tapPage(row.x, row.y));
    // Checked before settle(), because the flash appears during the tap itself and lasts only a
    // fifth of a second.
    EXPECT_NE(handler->linkView(), nullptr) << "every hit flashes";
    settle();
    const auto shown = alerts();
    if (*row.shown) {
      ASSERT_EQ(shown.size(), 1u);
      const auto parsed = MiraPDFLinkHandlerIOS::parseExternalAddress(row.opened);
      ASSERT_TRUE(parsed);
      EXPECT_EQ(parsed->shown, row.shown);
      EXPECT_EQ(shown[0]->title(), PVString::IDS_LINK_ALERT_TITLE_STR());
      EXPECT_EQ(shown[0]->message(), FormatStringArgument(PVString::IDS_LINK_ALERT_MESSAGE_STR(), row.shown));
      EXPECT_EQ(opened().size(), before) << "nothing opens before Open";
      shown[0]->dismissWithClickedButtonIndex(shown[0]->firstOtherButtonIndex(), false);
      settle();
    } else {
      EXPECT_TRUE(shown.empty());
    }
    const auto now = opened();
    if (*row.opened) {
      ASSERT_EQ(now.size(), before + 1);
      EXPECT_EQ(now.back(), row.opened);
    } else {
      EXPECT_EQ(now.size(), before);
    }
  }
}

TEST_F(MiraPDFLinkHandlerIOSTest, CancelOpensNothing) {
  open();
  const size_t before = opened().size();
  ASSERT_TRUE(tapPage(150, 525));
  settle();
  ASSERT_EQ(alerts().size(), 1u);
  alerts()[0]->dismissWithClickedButtonIndex(alerts()[0]->cancelButtonIndex(), false);
  // Gives any opening queued by the dismissal time to happen before the count is compared.
  settle();
  EXPECT_EQ(opened().size(), before);
}

TEST_F(MiraPDFLinkHandlerIOSTest, DestinationMovesTheViewAndKeepsThePositionBefore) {
  for (PDFViewMode mode : {kViewModeSinglePage, kViewModeContinuous, kViewModeReflow}) {
    SCOPED_TRACE(mode);
    // The manager was built on a pointer to the document, so it goes first.
    manager.reset();
    DestroyDocument(doc);
    open(mode);
    // A fresh position has view mode 4, which none of the three modes tried here may equal.
    // Reading 4 later therefore means that no position was stored.
    manager->previousPosition() = QorLastViewedPosition{};
    QorLastViewedPosition before;
    manager->getLastViewedPosition(before);
    ASSERT_TRUE(tapPage(150, 625));
    EXPECT_EQ(manager->previousPosition().viewMode, 4) << "the navigation waits for the tap to end";
    settle();
    if (mode == kViewModeReflow) {
      EXPECT_EQ(manager->previousPosition().viewMode, 4) << "left as it was in reflow view";
    } else {
      // Pages count from zero, so this is the third page, the one LinkPdf() put in place of "@2".
      EXPECT_EQ(manager->getCurrentPage(), 2);
      EXPECT_EQ(manager->previousPosition().page, before.page);
      EXPECT_EQ(manager->previousPosition().viewMode, mode);
    }
    EXPECT_EQ(handler->destination(), nullptr);
  }
}

TEST_F(MiraPDFLinkHandlerIOSTest, NoLinkIsNotWantedAndAStaleHitIsDropped) {
  open();
  // No link reaches further right than x = 450, so this point is 50 page units clear of them all.
  EXPECT_FALSE(tapPage(500, 100));
  EXPECT_EQ(handler->HandleTapGesture(false, 1, 0, galley(0, 500, 100)), kGestureNotHandled);
  EXPECT_EQ(handler->linkView(), nullptr);
  // A hit nobody handled, then a tap on nothing: the old hit is gone.
  EXPECT_TRUE(handler->WantsTapGesture(QorDocViewManager::nextGestureID(), 0, galley(0, 150, 625)));
  // The handler is asked directly, so the first hit is never handled. Were it kept after this
  // miss, the next call would follow the link into the document and the page would become 2
  // instead of 0.
  EXPECT_FALSE(handler->WantsTapGesture(QorDocViewManager::nextGestureID(), 0, galley(0, 500, 100)));
  EXPECT_EQ(handler->HandleTapGesture(false, 1, 0, galley(0, 500, 100)), kGestureNotHandled);
  settle();
  EXPECT_EQ(manager->getCurrentPage(), 0);
}

TEST_F(MiraPDFLinkHandlerIOSTest, FlashCoversTheLinkAndGoesAfterAFifthOfASecondOrOnZoom) {
  open();
  // The ftp link opens nothing and asks nothing, so the flash is the only effect of the tap.
  ASSERT_TRUE(tapPage(350, 625));
  MiraPDFLinkView* flash = handler->linkView();
  ASSERT_NE(flash, nullptr);
  EXPECT_EQ(flash->superview(), controller->view());
  const double scale = zqdev::mainScreenScale();
  // The page's y axis points up and the view's down, so the top left corner has the larger page y,
  // 650. The results are pixels and the frame is in points, hence the division by the scale below.
  const zq::RealPoint a = manager->pagePointToView({300, 650}, 0), b = manager->pagePointToView({400, 600}, 0);
  const mira::platform::Rect f = flash->frame();
  EXPECT_NEAR(f.origin.x, a.x / scale, 1);
  EXPECT_NEAR(f.origin.y, a.y / scale, 1);
  EXPECT_NEAR(f.origin.x + f.size.width, b.x / scale, 1);
  EXPECT_NEAR(f.origin.y + f.size.height, b.y / scale, 1);
  // The two steps, 190 and then 210 milliseconds in total, fall on either side of the 200 the
  // flash lasts.
  advance(190);
  EXPECT_EQ(linkViewsShown(), 1u);
  advance(20);
  EXPECT_EQ(linkViewsShown(), 0u);

  ASSERT_TRUE(tapPage(350, 625));
  EXPECT_EQ(linkViewsShown(), 1u);
  // No time is advanced after the zoom, so the removal cannot be the timer's work.
  manager->setZoomAndScrollOffset(manager->getZoomLevel() * 2, 0, 0);
  EXPECT_EQ(linkViewsShown(), 0u) << "a zoom removes it at once";
  EXPECT_EQ(handler->linkView(), nullptr);
}

TEST_F(MiraPDFLinkHandlerIOSTest, TapsNearALinkHitUpToFivePointsAway) {
  open();
  const double scale = zqdev::mainScreenScale();
  // The tolerance is a distance on the screen. One measured in page units would grow with the zoom
  // and fail at one of the two levels.
  for (double zoom : {1.0, 3.0}) {
    manager->setZoomAndScrollOffset(zoom, 0, 0);
    settle();
    SCOPED_TRACE(manager->getZoomLevel());
    // The ftp link [300 600 400 650]: its right edge and bottom edge in galley pixels.
    const QorPoint right = galley(0, 400, 625), bottom = galley(0, 350, 600);
    // With two pixels to the point, 4 points are 8 pixels and 6 are 12, on either side of the
    // limit of 10.
    const auto points = [&](double p) { return static_cast<int32_t>(std::lround(p * scale)); };
    EXPECT_TRUE(tap({right.x + points(4), right.y}));
    EXPECT_FALSE(tap({right.x + points(6), right.y}));
    // Galley y grows downward, so adding moves the tap away from the link's bottom edge.
    EXPECT_TRUE(tap({bottom.x, bottom.y + points(4)}));
    EXPECT_FALSE(tap({bottom.x, bottom.y + points(6)}));
  }
}

TEST_F(MiraPDFLinkHandlerIOSTest, AHitWithoutARectangleIsFollowedWithoutAFlash) {
  open(kViewModeSinglePage, new RectlessLinkHandler());
  ASSERT_TRUE(tapPage(150, 625));
  EXPECT_EQ(handler->linkView(), nullptr);
  // The jump is carried out only once the tap has ended, with or without a flash.
  settle();
  EXPECT_EQ(manager->getCurrentPage(), 2);
}

}  // namespace
}  // namespace talvoreader::testing
