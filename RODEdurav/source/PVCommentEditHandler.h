// The comment edit handler: the selection of one comment, with its edit menu (colour, opacity,
// thickness, font size, edit text, open note, delete ...) and a selection box the user drags or
// resizes. Menu commands and the box's final position become tool handler calls. This half holds
// the selection; the platform half owns the menu and the box.
//
// While the box's view stands over the comment, the comment is hidden in the page rendering; every
// way out of the selection (deselect, command, page turn, document close) shows it again.
//
// UI thread only; the changes reach the document thread through the tool handler's runnables.
#pragma once

#include <cstdint>

#include "RODEdurav/source/PVComment.h"
#include "RODEdurav/source/PVCommentPopupHandler.h"
#include "talvoreader/QorGeometry.h"

namespace mira::ui {
class View;
}

namespace talvoreader {

class PVCommentManager;
class PVCommentToolHandler;

class PVCommentEditHandler {
 public:
  // Nothing selected: no tool handler, no comment, page -1.
  explicit PVCommentEditHandler(PVCommentManager* manager = nullptr) : commentManager_(manager) {}
  virtual ~PVCommentEditHandler() = default;
  PVCommentEditHandler(const PVCommentEditHandler&) = delete;
  PVCommentEditHandler& operator=(const PVCommentEditHandler&) = delete;

  // --- Operations, in order ---
  // Selects the comment for `handler`: its edit menu (and box) are shown and the comment manager's
  // state is 2. False, changing nothing, when the handler offers no operation or no menu is shown.
  virtual bool activate(PVComment* comment, QorPoint point, QorPageNum page, PVCommentToolHandler* handler);
  // Ends the selection of `comment` (another comment is ignored): a move made with the box is
  // committed, else the comment is shown again and repainted; then deselected. With nothing
  // selected here, the comment manager's selection is ended.
  virtual void deActivate(PVComment* comment);
  // Shows the comment again, deselects it, and forgets the selection.
  virtual void cancel();
  // Forgets the selection without touching the comment manager.
  virtual void dismiss();
  virtual void deActivateComment();
  virtual void deleteComment();
  // Property commands: applied with the box's rectangle, so a move made with the box goes along.
  virtual void setColor(float red, float green, float blue);
  virtual void setOpacity(float opacity);
  virtual void setStrokeWidth(float width);
  virtual void setFontSize(float size);
  // The view shown in the box in place of the comment (the comment is hidden behind it); null
  // when the comment's kind has none.
  virtual mira::ui::View* getViewForMoveResize();
  // A pending move is committed first (without deselecting), then the command.
  virtual void editText();
  virtual void openPopupNote();
  // The platform half's: the menu at the touch point (tablet) or by the box (phone).
  virtual bool showEditMenu(QorPoint /*touchPoint*/, uint32_t /*operations*/) { return false; }
  // Removes the menu and the box; shows the comment again when the box's view had hidden it.
  virtual void hideEditUI() { unhideComment(); }
  // Whether the box was moved or resized; `rect` gets its frame in view pixels.
  virtual bool hasMoved(QorRect& /*rect*/) { return false; }
  virtual QorRect getSelectionRect() { return {}; }
  // Galley points.
  virtual void moveResizeBegan(QorPoint /*point*/) {}
  virtual void moveResize(QorPoint /*point*/) {}
  virtual void moveResizeEnded() {}

  // --- For the edit menu and the selection box ---
  QorPageNum getPageNum() const { return page_; }
  // The comment's galley rectangle; zero without a selection.
  void getCommentRect(QorRect& out) const;
  // 8 without a comment.
  int32_t getCommentType() const;
  bool getCommentColor(float& red, float& green, float& blue) const;
  // -1 without a comment.
  float getCommentFontSize() const;

  PVComment* getComment() const { return comment_; }
  PVCommentToolHandler* getToolHandler() const { return toolHandler_; }
  PVCommentManager* getCommentManager() const { return commentManager_; }
  // Whether the selected comment is hidden behind the box's view now.
  bool isCommentHidden() const { return hidden_ != nullptr; }

 protected:
  void forgetSelection();
  // Posts the show and a repaint for the comment the box's view hid; nothing when none is hidden.
  void unhideComment();

 private:
  PVCommentManager* commentManager_;
  PVCommentToolHandler* toolHandler_ = nullptr;
  PVComment* comment_ = nullptr;
  QorPageNum page_ = -1;
  // The comment hidden behind the box's view: its owner, page and rectangle outlive the wrapper,
  // which a deselection deletes before the selection UI goes.
  PVEngineComment hidden_;
  QorPageNum hiddenPage_ = -1;
  QorRealRect hiddenRect_;
};

}  // namespace talvoreader
