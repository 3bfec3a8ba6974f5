// Shared by the single-page containers' tests: a document of small pages opened in single-page
// mode, a window in one of the device profiles on the virtual clock, a test controller answering
// the manager, and a trace of the notifications the containers and their page views post.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../ReaderDocumentSupport.h"
#include "../ReaderTestSupport.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "PageViewProfileTest.h"
#include "RenderViewTestSupport.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Accessibility.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "reader_ios_src/MiraPanAndZoomScrollView.h"
#include "talvoreader/QorDocViewNavigationState.h"
#include "talvoreader/iOS/MiraSideSwipeScrollViewConstants.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {

// The platform's names the containers' tests speak in.
using mira::platform::make;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::AccessibilityScrollDirection;

class SinglePageTest : public PageViewProfileTest {
 protected:
  void SetUp() override {
    PageViewProfileTest::SetUp();
    using SC = MiraSideSwipeScrollViewConstants;
    using PC = MiraPanAndZoomScrollViewConstants;
    hear({{SC::notificationPageSwipeBegin(), "swipeBegin"},
          {SC::notificationPageSwipeEnd(), "swipeEnd"},
          {SC::notificationSideSwipeScrollPageChanged(), "page"},
          {PC::notificationPanBegin(), "panBegin"},
          {PC::notificationPanEnd(), "panEnd"},
          {mira::ui::kUIAccessibilityPageScrolledNotification, "pageScrolled"}},
         [this](const std::string& n, const mira::platform::Notification& note) {
           trace.push_back(n);
           if (n == "page") pages.push_back(note.userInfo["page"].numberValue().value_or(-1));
         });
  }
  void closeAll() override { closeDocument(); }

  // Opens `n` pages (letter unless `media` says otherwise) in single-page mode at `page`, with a window and a host view ready for
  // the container.
  // `fitMode`: the single-page fit (2 fit page, 1 fit width).
  void openDocument(int n, int32_t page = 0, const std::string& media = "[0 0 612 792]", int fitMode = 2) {
    const double s = zqdev::mainScreenScale();
    screen = mira::ui::Screen::mainScreen().bounds();
    doc = std::make_unique<QorDocument>(
        WriteFile(dir.path / "p.pdf", MakePdf(std::vector<PageSpec>(static_cast<size_t>(n), PageSpec(media)))));
    OpenDocument(*doc);
    ASSERT_EQ(doc->getLoadState(), kLoadStateLoaded);
    manager = std::make_unique<QorDocViewManager>(doc.get(), &loader, static_cast<int32_t>(screen.size.width * s),
                                                  static_cast<int32_t>(screen.size.height * s));
    manager->getNavigationState()->setSinglePageFitMode(fitMode);
    QorLastViewedPosition p;
    p.viewMode = kViewModeSinglePage;
    p.page = page;
    manager->applyInitialPosition(p);
    controller = mira::platform::make<TestController>(manager.get());
    window = mira::platform::make<mira::ui::Window>(screen);
    window->makeKeyAndVisible();
    host = mira::platform::make<mira::ui::View>(screen);
    host->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
    host->setBackgroundColor(mira::platform::Color::white(192.0 / 255));
    window->addSubview(host.get());
    driver = std::make_unique<mira::platform::TestDriver>(*window);
  }
  // A container of the open document at `page`, made over the whole screen and shown on the host
  // view, laid out, with the trace emptied.
  template <class Container>
  mira::platform::Ref<Container> showContainer(int32_t page) {
    auto container = mira::platform::make<Container>(screen, MiraWeakDocController(controller.get()), page);
    host->addSubview(container.get());
    frame();
    trace.clear();
    return container;
  }
  // The container leaves the window before the document closes.
  virtual void removeContainer() = 0;
  void closeDocument() {
    driver.reset();
    removeContainer();
    host = nullptr;
    window = nullptr;
    advance(5000);
    controller = nullptr;
    manager.reset();
    if (doc) DestroyDocument(doc);
  }
  void frame() {
    window->layoutIfNeeded();
    settle();
  }
  // The trace since the last call, runs of fractional pages shown as one "page*".
  std::string Trace() {
    std::ostringstream out;
    std::string last;
    for (const std::string& t : trace) {
      if (t == "page" && last == "page") continue;
      out << (t == "page" ? "page*" : t) << ' ';
      last = t;
    }
    trace.clear();
    return out.str();
  }
  mira::platform::Point centre() const { return {screen.size.width / 2, screen.size.height / 2}; }

  // One accessibility scroll in a table of them: made on page `at` in `direction`; whether it
  // turns, and the page the container rests on afterwards.
  struct AccessibilityTurn {
    int32_t at;
    mira::ui::AccessibilityScrollDirection direction;
    bool turns;
    int32_t to;
  };
  // Makes each scroll of `turns` in order with `scroll` (which answers whether it turned): a turn
  // posts `turnTrace` and, where it carries page numbers, ends on the row's page; after `restMs`
  // the container rests on the row's page as `expectAt` checks.
  template <class Scroll, class ExpectAt>
  void expectAccessibilityTurns(const std::vector<AccessibilityTurn>& turns, const std::string& turnTrace, int restMs,
                                Scroll scroll, ExpectAt expectAt) {
    for (const AccessibilityTurn& r : turns) {
      SCOPED_TRACE(::testing::Message() << "a scroll " << int(r.direction) << " on page " << r.at);
      ASSERT_EQ(manager->getCurrentPage(), r.at);
      EXPECT_EQ(scroll(r.direction), r.turns);
      EXPECT_EQ(Trace(), r.turns ? turnTrace : "");
      if (r.turns && !pages.empty()) {
        EXPECT_EQ(pages.back(), r.to);
      }
      pages.clear();
      advance(restMs);
      frame();
      expectAt(r.to);
    }
  }

  mira::testkit::ScratchDir dir{"mira-single-page-"};
  TestLoader loader;
  mira::platform::Rect screen;
  std::unique_ptr<QorDocument> doc;
  std::unique_ptr<QorDocViewManager> manager;
  mira::platform::Ref<TestController> controller;
  mira::platform::Ref<mira::ui::Window> window;
  mira::platform::Ref<mira::ui::View> host;
  std::unique_ptr<mira::platform::TestDriver> driver;
  std::vector<std::string> trace;
  std::vector<double> pages;  // the page numbers the page-changed notifications carried
};

}  // namespace talvoreader::testing
