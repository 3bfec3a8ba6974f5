// The platform half of the sticky note handler: the note icon shown in the selection box while a
// note is moved ("mp_g_stickynoteghost_lg_n" of the viewer's resource bundle), whose size is the
// note's minimum size on screen, and the add-sticky-note command of the long-press menu.
#pragma once

#include "RODEdurav/source/PVStickyNoteCommentHandler.h"
#include "platform/foundation/Geometry.h"
#include "platform/foundation/Object.h"
#include "platform/uikit/View.h"

namespace talvoreader {

class PVStickyNoteCommentHandlerIOS : public PVStickyNoteCommentHandler {
 public:
  static constexpr const char* kGhostImageName = "mp_g_stickynoteghost_lg_n";

  // The comment manager owns the result.
  static PVStickyNoteCommentHandlerIOS* create(PVCommentManager* manager) {
    return new PVStickyNoteCommentHandlerIOS(manager);
  }
  explicit PVStickyNoteCommentHandlerIOS(PVCommentManager* manager) : PVStickyNoteCommentHandler(manager) {}
  ~PVStickyNoteCommentHandlerIOS() override;

  // The long-press menu's command, with the pressed galley point: starts a note when no other tool
  // interaction is under way.
  void addStickyNote(const QorPoint& galleyPoint, QorPageNum page);

  void fitRectToNoteIcon(QorRect& galleyRect) override;
  // A new image view of the note icon; it stays alive while the handler does or until the next one.
  mira::ui::View* getViewForMoveResize(PVComment* comment) override;

  // The icon's size in points ({0, 0} when the image cannot be loaded).
  static mira::platform::Size noteIconSize();
  // fitRectToNoteIcon for an icon of `iconPoints` on a screen of `scale`.
  static void fitRectToIcon(QorRect& galleyRect, mira::platform::Size iconPoints, double scale);

 private:
  mira::platform::Ref<mira::ui::View> ghost_;
};

}  // namespace talvoreader
