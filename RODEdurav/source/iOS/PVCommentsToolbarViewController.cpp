/*
 * Builds the comment tool buttons on demand and passes each title they report along in a fixed
 * order: into title_, to the document view controller if it is still alive, then to the
 * titleDidChange hook.
 */
#include "RODEdurav/source/iOS/PVCommentsToolbarViewController.h"

#include "RODEdurav/source/iOS/PVCommentsToolbarButtons.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/uikit/ViewController.h"
#include "reader_ios_src/MiraDocumentViewControllerBase.h"

namespace talvoreader {

PVCommentsToolbarViewController::PVCommentsToolbarViewController(mira::ui::ViewController* docViewController)
    : docViewController_(docViewController) {}

PVCommentsToolbarViewController::~PVCommentsToolbarViewController() = default;

mira::ui::ViewController* PVCommentsToolbarViewController::docViewController() const {
  return docViewController_.lock().get();
}

const std::vector<mira::platform::Ref<mira::ui::BarButtonItem>>& PVCommentsToolbarViewController::getToolbarItems() {
  if (!buttons_) {
    mira::ui::ViewController* controller = docViewController();
    auto* screen = dynamic_cast<MiraDocumentViewControllerBase*>(controller);
    // A live controller of another class is a consistency failure, while a missing one is accepted
    // and gives the buttons a null screen.
    if (controller && !screen) MIRA_CONSISTENCY_FAILURE();
    // The block outlives nothing: the buttons are this controller's and go with it.
    buttons_ = mira::platform::make<PVCommentsToolbarButtons>(screen, [this](const std::string& title) {
      // Stored first, so that currentTitle() already answers the new text while setTitle and
      // titleDidChange run.
      title_ = title;
      if (mira::ui::ViewController* c = docViewController()) c->setTitle(title);
      titleDidChange();
    });
  }
  return buttons_->items();
}

void PVCommentsToolbarViewController::resetToolbar() {
  if (buttons_) buttons_->reset();
}

}  // namespace talvoreader
