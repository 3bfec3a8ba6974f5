// What the comment manager and the tool handlers ask of the comment edit handler (which selects a
// comment, shows its edit menu and selection box, and moves or resizes it) and of the popup note
// handler. The concrete handlers derive from these; the defaults do nothing, and an edit handler
// that selects nothing answers false.
#pragma once

#include <cstdint>

#include "talvoreader/QorGeometry.h"

namespace talvoreader {

class PVComment;
class PVCommentToolHandler;

class PVCommentEditHandler {
 public:
  virtual ~PVCommentEditHandler() = default;
  // Selects the comment for `handler`: its edit menu and selection box are shown; true when it did.
  virtual bool activate(PVComment* /*comment*/, QorPoint /*point*/, QorPageNum /*page*/,
                        PVCommentToolHandler* /*handler*/) {
    return false;
  }
  virtual void moveResizeBegan(QorPoint /*point*/) {}
  virtual void moveResize(QorPoint /*point*/) {}
  virtual void moveResizeEnded() {}
  // Takes the selection away from the comment.
  virtual void deActivate(PVComment* /*comment*/) {}
};

// Colours as four floats red, green, blue, alpha.
struct PVPopupColor {
  float red = 1, green = 1, blue = 0, alpha = 1;
};

class PVCommentPopupHandler {
 public:
  virtual ~PVCommentPopupHandler() = default;
  virtual void showPopup(PVComment* /*comment*/, PVCommentToolHandler* /*handler*/, const PVPopupColor& /*inner*/,
                         const PVPopupColor& /*outer*/, bool /*selectable*/, bool /*editable*/, bool /*deletable*/,
                         int32_t /*type*/) {}
};

}  // namespace talvoreader
