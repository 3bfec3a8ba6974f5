/*
 * Runs the life of one exported file: check its extension, present the menu, then delete it. Once
 * the menu is up, retainedSelf_ holds the controller, and either delegate callback ends that
 * through cleanUp. When presenting fails, the file is deleted at once and no self-reference is
 * taken.
 */
#include "RODEdurav/source/iOS/PV3DAnnotOpenController.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/foundation/URL.h"
#include "platform/uikit/ViewController.h"
#include "talvoreader/iOS/MiraApp.h"

namespace {

// Only the text is lowered, so the suffix must be given in lower case: "Model.PRC" matches ".prc".
// The cast to unsigned char keeps std::tolower defined for bytes above 127.
bool endsWithIgnoringCase(const std::string& text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

void PV3DAnnotOpenController::launchDocumentAtPath(const std::string& path) {
  auto controller = mira::platform::make<PV3DAnnotOpenController>(true);
  // If no menu comes up, the local reference is the last one and the controller ends here.
  controller->previewTempDocumentAtPath(path);
}

PV3DAnnotOpenController::~PV3DAnnotOpenController() {
  // The interaction controller may outlive this object, and its delegate must not point to a
  // destroyed one.
  if (docInteractionController_) docInteractionController_->delegate = nullptr;
}

void PV3DAnnotOpenController::previewTempDocumentAtPath(const std::string& path) {
  // A rejected file leaves the URL empty, which turns cleanUpCache into a no-op.
  url_.clear();
  const std::string fileURL = mira::platform::URL::fileURLWithPath(path).absoluteString();
  if (!endsWithIgnoringCase(path, ".prc") && !endsWithIgnoringCase(path, ".u3d")) return;
  auto* root = dynamic_cast<mira::ui::ViewController*>(talvoreader::MiraApp::getRootViewController());
  if (!root || !root->view()) return;
  const mira::platform::Rect bounds = root->view()->bounds();
  // An empty rectangle at the middle: bounds of 320 by 480 from the origin give (160, 240).
  const mira::platform::Rect centre{{bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2},
                                    {0, 0}};
  url_ = fileURL;
  // The platform's interaction controller holds one URL for its life: a new file gets a new one.
  if (docInteractionController_) docInteractionController_->delegate = nullptr;
  docInteractionController_ = mira::ui::DocumentInteractionController::interactionControllerWithURL(url_);
  docInteractionController_->delegate = this;
  if (docInteractionController_->presentOpenInMenuFromRect(centre, root->view(), false)) {
    retainedSelf_ = mira::platform::Ref<PV3DAnnotOpenController>(this);
  } else {
    cleanUpCache();
  }
}

void PV3DAnnotOpenController::cleanUpCache() {
  if (url_.empty()) return;
  const auto url = mira::platform::URL::URLWithString(url_);
  if (!url || !url->isFileURL()) return;
  // With an error code, remove reports a failure instead of throwing.
  std::error_code ec;
  std::filesystem::remove(url->path(), ec);
}

void PV3DAnnotOpenController::cleanUp() {
  // retainedSelf_ may be the last reference; without this one, clearing it would destroy the
  // object inside its own method.
  mira::platform::Ref<PV3DAnnotOpenController> keep(this);
  cleanUpCache();
  retainedSelf_ = nullptr;
}

void PV3DAnnotOpenController::didEndSendingToApplication(mira::ui::DocumentInteractionController&, const std::string&) {
  cleanUp();
}

void PV3DAnnotOpenController::didDismissOpenInMenu(mira::ui::DocumentInteractionController&) { cleanUp(); }
