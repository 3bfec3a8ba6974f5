// The menu of a long press on a page: add a note, a text box, a freehand drawing or the saved
// signature at the pressed point. The document screen makes one per long press and makes its own
// gesture handler the active one while the menu is up, so that the next tap reaches the screen
// first. The menu follows the pressed page point: it stays put while the page is panned and stands
// beside the same point again once a pan, a scroll, a scroll to the top or a turn ends; a point that
// left the screen keeps the menu hidden (but still following) until a later pan brings it back.
#pragma once

#include <string>

#include "RODEdurav/source/iOS/PVDocViewContextMenu.h"

namespace talvoreader {

class QorDocViewHandler;

class PVDocContextMenu : public PVDocViewContextMenu {
 public:
  static constexpr const char* kAddStickyNoteAction = "addStickyNote";
  static constexpr const char* kAddTextAction = "addText";
  static constexpr const char* kAddFreehandAction = "addFreehand";
  static constexpr const char* kAddSignatureAction = "addSignature";

  // initWithDocController: the items the document permits (none when comments may not be created
  // and deleted or form fields changed; the signature only when the document may be modified).
  explicit PVDocContextMenu(MiraWeakDocController docController);
  ~PVDocContextMenu() override;

  // True from construction until dismissContextualMenu.
  bool active() const { return active_; }
  bool observersAdded() const { return observersAdded_; }
  // The handler the document screen made active for this menu; dismissContextualMenu releases the
  // active handler only while it is still this one. Compared, never called.
  void setScreenHandler(QorDocViewHandler* handler) { screenHandler_ = handler; }

  // False without items; otherwise starts following the page and answers the base's answer.
  bool showContextualMenuAtLocation(zq::IntegralPoint location, int32_t page) override;
  bool canPerformAction(const std::string& action, mira::platform::Object* sender) const override;
  void performAction(const std::string& action, mira::platform::Object* sender) override;

  // Each dismisses the menu, then starts its tool at the pressed point (the freehand drawing takes
  // no point). A tool whose handler is absent does nothing.
  void addStickyNote();
  void addText();
  void addFreehand();
  void addSignature();

  // Hides the menu and stops following the page; `active` and the active handler are left alone.
  void dismiss();
  // dismiss, releases the screen's handler while it is still the active one, and ends `active`.
  void dismissContextualMenu() override;

  void handlePanEnd() override;
  void handleOrientationChange() override;
  void addObservers();
  void removeObservers();

 private:
  // Re-anchors at the pressed page point and shows there on a later pass of the run loop.
  void followPage();

  bool active_ = true;
  bool observersAdded_ = false;
  QorDocViewHandler* screenHandler_ = nullptr;
};

}  // namespace talvoreader
