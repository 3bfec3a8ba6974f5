// The platform half of the popup note handler: shows the popup note editor over the document view
// controller and suppresses document gestures while it is shown.
//
// Each popup records the gesture groups it disabled (the popup's groups, and group 4 while it is in
// edit mode) and its close enables exactly those, whatever path the popup took, so the page never
// stays unable to scroll or zoom.
#pragma once

#include <cstdint>
#include <memory>

#include "RODEdurav/source/PVCommentPopupHandler.h"
#include "RODEdurav/source/iOS/PVCommentUIServices.h"

namespace talvoreader {

class PVCommentPopupHandlerIOS : public PVCommentPopupHandler {
 public:
  // The comment manager owns the result.
  static PVCommentPopupHandlerIOS* create(PVCommentManager* manager) { return new PVCommentPopupHandlerIOS(manager); }
  explicit PVCommentPopupHandlerIOS(PVCommentManager* manager) : PVCommentPopupHandler(manager) {}
  // Closes the popup.
  ~PVCommentPopupHandlerIOS() override;

  bool closePopup() override;
  void enteredEditMode() override;
  void exitedEditMode() override;
  void showPopup(PVComment* comment, PVCommentToolHandler* handler, const PVPopupColor& inner,
                 const PVPopupColor& outer, bool selectable, bool editable, bool deletable, int32_t type) override;

  PVPopupNoteEditor* popupViewController() const { return popup_.get(); }
  // The gesture groups this popup holds disabled now.
  uint32_t disabledGestureMask() const { return disabledMask_; }

 protected:
  bool isPopupShown() const override { return popup_ != nullptr; }

 private:
  void disable(uint32_t mask);
  // No editor came up for the note: the tool that asked for it lets go.
  void noPopupShown(PVComment* comment, PVCommentToolHandler* handler);

  std::shared_ptr<PVPopupNoteEditor> popup_;
  // The editor just closed: kept until the next close or the handler's end, since its own button
  // may be what closed it.
  std::shared_ptr<PVPopupNoteEditor> closed_;
  uint32_t disabledMask_ = 0;
};

}  // namespace talvoreader
