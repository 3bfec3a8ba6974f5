// The menu shown at the tapped point when a signature is saved: add the saved signature there, or
// draw a new one. It follows the page through pans, zooms and turns (shown again after a turn);
// the end of a pan or of scrolling, a scroll to the top or the choice of another comment tool give
// the placement up.
#pragma once

#include <string>
#include <vector>

#include "RODEdurav/source/iOS/PVDocViewContextMenu.h"

namespace talvoreader {

class PVInkSignatureCommentHandlerIOS;

class PVInkSignatureCreationContextMenu : public PVDocViewContextMenu {
 public:
  static constexpr const char* kAddAction = "addSignature";
  static constexpr const char* kEditAction = "editSignature";

  // The document controller is the one the handler's document-view manager shows.
  static mira::platform::Ref<PVInkSignatureCreationContextMenu> initWithInkSignatureHandler(
      PVInkSignatureCommentHandlerIOS* handler);
  PVInkSignatureCreationContextMenu(MiraWeakDocController docController, PVInkSignatureCommentHandlerIOS* handler);
  ~PVInkSignatureCreationContextMenu() override;

  void addSignature();
  void editSignature();
  // False when the menu has no items; otherwise starts observing and shows through the base.
  bool showContextualMenuAtLocation(zq::IntegralPoint location, int32_t page) override;
  void dismissContextualMenu() override;
  void didChangeOrientation();
  void handleOrientationChange() override;
  void handleGestures();
  void addObservers();
  using PVDocViewContextMenu::removeObservers;

  bool canPerformAction(const std::string& action, mira::platform::Object* sender) const override;
  void performAction(const std::string& action, mira::platform::Object* sender) override;

  // Not retained; cleared by the handler when it lets the menu go.
  PVInkSignatureCommentHandlerIOS* inkSignatureHandler = nullptr;
};

}  // namespace talvoreader
