// Link taps on the corpus: every link of the first three pages of the files with links, tapped at
// its centre in the reader's link handler, does what `mira links` says the link is: a link into the
// document moves the view to that page with the position before the jump kept; an http or https
// address asks with its scheme and host and Open opens exactly that URL; a mail address opens at
// once; every other address flashes and opens nothing. Files with thousands of links are tapped at
// an even sample of their links.
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../PaintedTiles.h"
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
#include "reader_ios_src/MiraPDFLinkHandlerIOS.h"
#include "strings/PVString.h"
#include "strings/StringPlaceholders.h"
#include "talvoreader/QorTileManager.h"
#include "talvoreader/QorUtils.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"

namespace talvoreader::testing {
namespace {

using mira::platform::Ref;

// One line of `mira links`: "page N: [X0 Y0 X1 Y1] -> page M ..." or "... -> URI TEXT".
struct ListedLink {
  int page = 0;  // zero-based
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int target = -1;  // zero-based page of a link into the document
  std::string uri;
  bool isURI = false;
};

std::vector<ListedLink> ParseLinks(const std::string& out) {
  std::vector<ListedLink> links;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    ListedLink l;
    char open = 0;
    std::istringstream s(line);
    std::string word;
    s >> word >> l.page >> word;  // "page", N, ":[" is split below
    l.page -= 1;
    const size_t bracket = line.find('['), arrow = line.find("] -> ");
    if (bracket == std::string::npos || arrow == std::string::npos) continue;
    std::istringstream r(line.substr(bracket + 1, arrow - bracket - 1));
    if (!(r >> l.x0 >> l.y0 >> l.x1 >> l.y1)) continue;  // "? ? ? ?"
    (void)open;
    const std::string target = line.substr(arrow + 5);
    if (target.rfind("URI ", 0) == 0) {
      l.isURI = true;
      l.uri = target.substr(4);
    } else if (target.rfind("page ", 0) == 0) {
      l.target = std::atoi(target.c_str() + 5) - 1;
    } else {
      continue;
    }
    if (l.x0 > l.x1) std::swap(l.x0, l.x1);
    if (l.y0 > l.y1) std::swap(l.y0, l.y1);
    links.push_back(l);
  }
  return links;
}

class MiraPDFLinkHandlerIOSCorpusTest : public LinkHandlerTest {
 protected:
  void SetUp() override {
    LinkHandlerTest::SetUp();
    showController();
  }
  void close() {
    manager.reset();
    DestroyDocument(doc);
  }
  static std::vector<mira::ui::AlertView*> alerts() { return mira::ui::AlertView::visibleAlerts(); }
  static size_t openedCount() { return mira::platform::Application::shared().openedURLs().size(); }
  static std::string lastOpened() { return mira::platform::Application::shared().openedURLs().back().absoluteString(); }

};

TEST_F(MiraPDFLinkHandlerIOSCorpusTest, TapsAtLinkCentresDoWhatTheLinksSay) {
  if (mira::testkit::Corpus().empty()) GTEST_SKIP() << "no corpus";
  size_t files = 0, internal = 0, asked = 0, mailed = 0, ignored = 0;
  for (const auto& f : mira::testkit::Corpus()) {
    const auto& subtypes = f.facts["annotation_subtypes"];
    if (!mira::testkit::InSweep(f) || !subtypes.is_object() || !subtypes.contains("Link") ||
        f.facts.value("encrypted", false))
      continue;
    SCOPED_TRACE(f.rel);
    const int pages = std::min(3, f.facts.value("pages", 0));
    std::vector<ListedLink> listed;
    for (int p = 1; p <= pages; ++p) {
      const auto r = mira::testkit::RunProcess({mira::testkit::MiraPath(), "links", "--page", std::to_string(p), f.path.string()});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      for (const ListedLink& l : ParseLinks(r.out)) listed.push_back(l);
    }
    if (listed.empty()) continue;
    ++files;
    close();
    doc = std::make_unique<QorDocument>(f.path.string());
    OpenDocument(*doc);
    ASSERT_EQ(doc->getLoadState(), kLoadStateLoaded);
    manager = std::make_unique<QorDocViewManager>(doc.get(), &loader, 640, 1136);
    manager->setDocViewController(controller.get());
    QorLastViewedPosition start;
    start.viewMode = kViewModeSinglePage;
    manager->applyInitialPosition(start);
    handler = new MiraPDFLinkHandlerIOS();
    manager->addHandler(handler);
    settle();
    // The document layer widens boxes by 5 screen points.
    const double margin = 5 * zqdev::mainScreenScale() / manager->docLengthToView(1, false);
    constexpr size_t kMaxTapsPerFile = 40;
    const size_t step = listed.size() > kMaxTapsPerFile ? listed.size() / kMaxTapsPerFile : 1;
    for (size_t i = 0; i < listed.size(); i += step) {
      const ListedLink& link = listed[i];
      const double cx = (link.x0 + link.x1) / 2, cy = (link.y0 + link.y1) / 2;
      // The first link of the page whose widened box holds the centre is the one hit.
      const ListedLink* hit = nullptr;
      for (const ListedLink& other : listed)
        if (other.page == link.page && other.x0 - margin <= cx && cx <= other.x1 + margin &&
            other.y0 - margin <= cy && cy <= other.y1 + margin) {
          hit = &other;
          break;
        }
      ASSERT_NE(hit, nullptr);
      SCOPED_TRACE("link " + std::to_string(i) + " of page " + std::to_string(link.page + 1));
      manager->goToPage(link.page, false);
      settle();
      manager->previousPosition() = QorLastViewedPosition{};
      const zq::RealPoint g = manager->pagePointToGalley({cx, cy}, link.page);
      const QorPoint at{static_cast<int32_t>(g.x), static_cast<int32_t>(g.y)};
      const size_t before = openedCount();
      const GestureID gesture = QorDocViewManager::nextGestureID();
      ASSERT_TRUE(manager->wantsTapGesture(gesture, at));
      manager->handleTapGesture(gesture, at);
      EXPECT_NE(handler->linkView(), nullptr);
      settle();
      if (!hit->isURI) {
        ++internal;
        if (hit->target >= 0 && hit->target < manager->getNumPages()) {
          EXPECT_EQ(manager->getCurrentPage(), hit->target);
          EXPECT_EQ(manager->previousPosition().page, link.page);
        }
        continue;
      }
      const bool known = utils::hasKnownURLScheme(zq::String(hit->uri));
      const auto parsed = MiraPDFLinkHandlerIOS::parseExternalAddress(hit->uri);
      if (known && parsed && parsed->mail) {
        ++mailed;
        ASSERT_EQ(openedCount(), before + 1);
        EXPECT_EQ(lastOpened(), parsed->url);
        EXPECT_TRUE(alerts().empty());
      } else if (known && parsed && !parsed->host.empty()) {
        ++asked;
        ASSERT_EQ(alerts().size(), 1u);
        EXPECT_EQ(alerts()[0]->message(), FormatStringArgument(PVString::IDS_LINK_ALERT_MESSAGE_STR(), parsed->shown));
        EXPECT_EQ(openedCount(), before);
        alerts()[0]->dismissWithClickedButtonIndex(alerts()[0]->firstOtherButtonIndex(), false);
        settle();
        ASSERT_EQ(openedCount(), before + 1);
        EXPECT_EQ(lastOpened(), parsed->url);
      } else {
        ++ignored;
        EXPECT_TRUE(alerts().empty());
        EXPECT_EQ(openedCount(), before);
      }
    }
  }
  std::printf("link taps: %zu files, %zu into the document, %zu asked and opened, %zu mailed, %zu ignored\n", files,
              internal, asked, mailed, ignored);
}

}  // namespace
}  // namespace talvoreader::testing
