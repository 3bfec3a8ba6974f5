// Taking down a document shown in a test window, in the order a reader's window comes down.
#pragma once

#include <memory>

#include "../ReaderDocumentSupport.h"
#include "platform/foundation/Clock.h"
#include "platform/testing/TestDriver.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"

namespace talvoreader::testing {

// The driver first, then the shown view out of its superview, the host and the window; five
// seconds of the clock let the views' last work run out before the controller, the view manager and
// the document go. Each is null afterwards.
template <class Shown, class Controller>
void TakeDownDocumentWindow(std::unique_ptr<mira::platform::TestDriver>& driver, mira::platform::Ref<Shown>& shown,
                            mira::platform::Ref<mira::ui::View>& host, mira::platform::Ref<mira::ui::Window>& window,
                            mira::platform::Ref<Controller>& controller, std::unique_ptr<QorDocViewManager>& manager,
                            std::unique_ptr<QorDocument>& doc) {
  driver.reset();
  if (shown) shown->removeFromSuperview();
  shown = nullptr;
  host = nullptr;
  window = nullptr;
  mira::platform::Clock::shared().advance(5000);
  controller = nullptr;
  manager.reset();
  DestroyDocument(doc);
}

}  // namespace talvoreader::testing
