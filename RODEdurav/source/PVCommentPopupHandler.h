// The popup note: the note editor shown over the document view for a comment's contents or for a
// new sticky note. This half remembers which comment and tool handler the popup belongs to and
// turns the editor's buttons into tool handler calls; the platform half shows the editor and
// suppresses document gestures while it is up.
//
// A press that comes too late (the popup already closed, or its comment no longer the active
// one after a page turn deselected it) reaches no tool handler: it is ignored with a warning.
#pragma once

#include <cstdint>

#include "zq/Handles.h"

namespace talvoreader {

class PVComment;
class PVCommentManager;
class PVCommentToolHandler;
class QorDocViewManager;

// Colours as four floats red, green, blue, alpha.
struct PVPopupColor {
  float red = 1, green = 1, blue = 0, alpha = 1;
};

// Gesture groups of the document view suppressed while a popup is shown, and while it is in edit
// mode.
inline constexpr uint32_t kPopupGestureMask = 45;     // groups 0, 2, 3, 5
inline constexpr uint32_t kEditModeGestureMask = 16;  // group 4

// Counted suppression of document-view gestures by group (bit n of the mask is group n, 0 to 5):
// a group's first disable posts "notificationDisableGestures_" and the group number, its last
// enable "notificationEnableGestures_" and the number. A counter never goes below zero. UI thread.
void disableDocViewGestures(QorDocViewManager* manager, uint32_t mask);
void enableDocViewGestures(QorDocViewManager* manager, uint32_t mask);

class PVCommentPopupHandler {
 public:
  explicit PVCommentPopupHandler(PVCommentManager* manager = nullptr) : commentManager_(manager) {}
  virtual ~PVCommentPopupHandler() = default;
  PVCommentPopupHandler(const PVCommentPopupHandler&) = delete;
  PVCommentPopupHandler& operator=(const PVCommentPopupHandler&) = delete;

  // --- Overridable, in this order ---
  // False when no popup is shown.
  virtual bool closePopup() { return false; }
  virtual void enteredEditMode() {}
  virtual void exitedEditMode() {}
  // `comment` null: a new note, opened in edit mode.
  virtual void showPopup(PVComment* /*comment*/, PVCommentToolHandler* /*handler*/, const PVPopupColor& /*inner*/,
                         const PVPopupColor& /*outer*/, bool /*selectable*/, bool /*editable*/, bool /*deletable*/,
                         int32_t /*type*/) {}
  virtual void popupHook() {}

  // --- The editor's buttons ---
  void deletePressedOnPopup();
  void closePressedOnPopup();
  // Saves the comment's content, or creates the new note (author first, content second).
  void savePressedOnPopup(const zq::String& content, const zq::String& author);
  // Only for a new note: closes the popup and leaves comment authoring.
  void cancelPressedOnPopup();

  PVComment* getComment() const { return comment_; }
  PVCommentToolHandler* getToolHandler() const { return toolHandler_; }
  PVCommentManager* getCommentManager() const { return commentManager_; }

 protected:
  // Whether an editor is up; none in the base.
  virtual bool isPopupShown() const { return false; }
  void rememberPopup(PVComment* comment, PVCommentToolHandler* handler) {
    comment_ = comment;
    toolHandler_ = handler;
  }
  void forgetComment() { comment_ = nullptr; }

 private:
  // True when the press may reach the tool handler; otherwise warns (closing a popup whose
  // comment went) and answers false.
  bool acceptPress(const char* button);

  PVCommentManager* commentManager_;
  PVCommentToolHandler* toolHandler_ = nullptr;
  PVComment* comment_ = nullptr;
};

}  // namespace talvoreader
