// A corpus document shown in a reader's window on the virtual clock with the real tile manager, for
// the screenshot sessions over corpus files: the document opened with its password, its view manager
// at the main screen's size, a document controller answering it, a window over the screen (with the
// grey host view the page containers stand on) and a driver of touches on the window. The test
// names the view mode and builds its own page container; the platform's names it speaks in are
// declared here once.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../ReaderDocumentSupport.h"
#include "../ReaderTestSupport.h"
#include "DocumentWindowTeardown.h"
#include "BuildingBlocks/iOS/Categories/UIApplication+BuildingBlocks.h"
#include "PageCompositionSupport.h"
#include "RenderViewTestSupport.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "testkit/Corpus.h"
#include "testkit/Process.h"

namespace talvoreader::testing {

using mira::platform::Image;
using mira::platform::make;
using mira::platform::Point;
using mira::platform::Rect;
using mira::platform::Ref;
using mira::ui::View;

// How the page container stands in the window.
enum class CorpusHost {
  Grey,          // on a grey host view filling the screen
  GreyResizing,  // on a grey host view that follows the window's size
  None,          // straight on the window
};

// Whether a corpus file suits a screen session: it has pages, its size is known and at most 1.5 MB,
// and the manifest does not call it broken.
inline bool SuitsScreenSession(const mira::testkit::CorpusFile& f) {
  return f.expected_pages() >= 1 && f.facts.value("size", nlohmann::json(0)).is_number() &&
         f.facts["size"].get<double>() <= 1500000 && !f.facts.value("broken", false);
}

// The book of 1,056 pages the flicking sessions go through: three copies of the corpus's
// freeculture.pdf joined with qpdf into `dir`; none, with `why`, when the corpus lacks the book or
// qpdf could not join the copies.
inline std::optional<mira::testkit::CorpusFile> ThreeJoinedBooks(const std::filesystem::path& dir, std::string& why) {
  const mira::testkit::CorpusFile* book = mira::testkit::CorpusFileNamed("pdfjs/freeculture.pdf");
  if (!book) {
    why = "freeculture.pdf absent";
    return std::nullopt;
  }
  const std::string joined = (dir / "flick.pdf").string();
  const std::string in = book->path.string();
  const auto qpdf = mira::testkit::RunProcess({"qpdf", "--empty", "--pages", in, in, in, "--", joined}, 300);
  if (!std::filesystem::exists(joined)) {
    why = "qpdf could not join the copies: " + qpdf.err;
    return std::nullopt;
  }
  mira::testkit::CorpusFile file;
  file.path = joined;
  file.rel = "flick.pdf";
  return file;
}

template <class Container = mira::ui::View>
class CorpusWindowTest : public ReaderClockTest {
 protected:
  // Opens `f` (with its password) and makes its view manager at the main screen's size; false when
  // the document does not load.
  bool load(const mira::testkit::CorpusFile& f) {
    const double s = zqdev::mainScreenScale();
    screen = mira::ui::Screen::mainScreen().bounds();
    loader = std::make_unique<TestLoader>(std::vector<std::string>{f.password()});
    doc = std::make_unique<QorDocument>(f.path.string(), loader.get());
    OpenDocument(*doc);
    if (doc->getLoadState() != kLoadStateLoaded) return false;
    manager = std::make_unique<QorDocViewManager>(doc.get(), loader.get(), static_cast<int32_t>(screen.size.width * s),
                                                  static_cast<int32_t>(screen.size.height * s));
    return true;
  }

  // Puts the loaded document at its start in `mode` and shows the page container `make` builds
  // (called with the controller) in a window over the screen, with a driver of touches on it.
  template <class Make>
  void show(PDFViewMode mode, Make make, CorpusHost on = CorpusHost::Grey) {
    QorLastViewedPosition p;
    p.viewMode = mode;
    manager->applyInitialPosition(p);
    controller = mira::platform::make<TestController>(manager.get());
    window = mira::platform::make<mira::ui::Window>(screen);
    window->makeKeyAndVisible();
    if (on != CorpusHost::None) {
      host = mira::platform::make<mira::ui::View>(screen);
      if (on == CorpusHost::GreyResizing) host->setAutoresizingMask(mira::ui::FlexibleWidth | mira::ui::FlexibleHeight);
      host->setBackgroundColor(mira::platform::Color::white(192.0 / 255));
      window->addSubview(host.get());
    }
    container = make(MiraWeakDocController(controller.get()));
    (host ? host.get() : window.get())->addSubview(container.get());
    driver = std::make_unique<mira::platform::TestDriver>(*window);
  }

  // Takes the window down, lets the views' last work run out, and closes the document.
  void close() {
    TakeDownDocumentWindow(driver, container, host, window, controller, manager, doc);
    loader.reset();
  }

  // The galley area the screen shows, in pixels.
  QorRect visibleArea() const { return ScreenGalleyArea(*manager, screen, zqdev::mainScreenScale()); }

  mira::platform::Rect screen;
  std::unique_ptr<TestLoader> loader;
  std::unique_ptr<QorDocument> doc;
  std::unique_ptr<QorDocViewManager> manager;
  mira::platform::Ref<TestController> controller;
  mira::platform::Ref<mira::ui::Window> window;
  mira::platform::Ref<mira::ui::View> host;
  mira::platform::Ref<Container> container;
  std::unique_ptr<mira::platform::TestDriver> driver;
};

// A corpus window session on the tablet profile: the window comes down after each test, then the
// test puts back what it set for itself (restore) and the profile is reset.
template <class Container = mira::ui::View>
class TabletCorpusWindowTest : public CorpusWindowTest<Container> {
 protected:
  void SetUp() override {
    CorpusWindowTest<Container>::SetUp();
    sharedApp().tabletOverride = 1;
  }
  void TearDown() override {
    this->close();
    sharedApp().tabletOverride = -1;
    restore();
    CorpusWindowTest<Container>::TearDown();
  }
  virtual void restore() {}
};

}  // namespace talvoreader::testing
