// A document of blank pages shown by a view manager in a chosen mode and size (in pixels, at the
// phone's scale 2), with the main screen in the phone's profile until the test ends, on the virtual
// clock: for the tests of what the page display's handlers do with gestures and highlights.
#pragma once

#include <memory>
#include <vector>

#include "../ReaderDocumentSupport.h"
#include "../ReaderTestSupport.h"
#include "platform/foundation/DeviceProfile.h"
#include "platform/uikit/Screen.h"
#include "talvoreader/QorDocViewManager.h"
#include "testkit/ScratchDir.h"

namespace talvoreader::testing {

class PhoneDocumentViewTest : public ReaderClockTest {
 protected:
  void TearDown() override {
    manager.reset();
    DestroyDocument(doc);
    mira::ui::Screen::mainScreen().setProfile(mira::platform::DeviceProfile::current());
    ReaderClockTest::TearDown();
  }
  void openBlankPages(int pages, PDFViewMode mode, int32_t width, int32_t height) {
    mira::ui::Screen::mainScreen().setProfile(mira::platform::DeviceProfile::phone());
    doc = std::make_unique<QorDocument>(WriteFile(dir.path / "h.pdf", MakePdf(std::vector<PageSpec>(pages))));
    OpenDocument(*doc);
    manager = std::make_unique<QorDocViewManager>(doc.get(), &loader, width, height);
    QorLastViewedPosition p;
    p.viewMode = mode;
    manager->applyInitialPosition(p);
  }

  mira::testkit::ScratchDir dir{"mira-document-view-"};
  TestLoader loader;
  std::unique_ptr<QorDocument> doc;
  std::unique_ptr<QorDocViewManager> manager;
};

}  // namespace talvoreader::testing
