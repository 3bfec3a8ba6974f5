// The base of every comment tool handler (sticky note, free text, ink, text markup, 3D): the order
// and default behaviour of the operations the comment manager routes to a handler, the property
// changes of an existing comment, the conversions between view, galley and page rectangles, and
// the popup-note plumbing.
//
// Threads: the virtual operations and the conversions run on the UI thread. Every change of an
// engine comment is a runnable posted to the document thread without waiting; there the static
// *Impl operations work only with what the runnable carries (its document, the engine comment's
// shared owner and the values), so a handler that has gone meanwhile is never reached. A command
// for a comment that is no longer the active one (a menu or popup answering after a page turn
// deselected it) is ignored with a warning.
#pragma once

#include <cstdint>

#include "RODEdurav/source/PVComment.h"
#include "talvoreader/QorDocViewHandler.h"
#include "talvoreader/QorGeometry.h"
#include "zq/Handles.h"

namespace mira::ui {
class View;
}
namespace zqdoc {
class Comment;
}

namespace talvoreader {

class PVCommentManager;
class QorDocViewManager;
class QorDocument;

// Bits of getSupportedOperations, as the edit menu reads them.
enum PVCommentOperation : uint32_t {
  kCommentOpColor = 0x001,
  kCommentOpOpacity = 0x002,
  kCommentOpFontSize = 0x004,
  kCommentOpThickness = 0x008,
  kCommentOpEditText = 0x010,
  kCommentOpMoveResize = 0x020,
  kCommentOpClear = 0x040,
  kCommentOpOpenNote = 0x080,
  kCommentOpDelete = 0x100,
  kCommentOpMoveOnly = 0x200,
};

class PVCommentToolHandler {
 public:
  explicit PVCommentToolHandler(PVCommentManager* manager);
  virtual ~PVCommentToolHandler();
  PVCommentToolHandler(const PVCommentToolHandler&) = delete;
  PVCommentToolHandler& operator=(const PVCommentToolHandler&) = delete;

  // --- Operations, in the order every handler answers them ---
  virtual bool handleTap(PVComment* comment, QorPoint point, QorPageNum page, bool forTool);
  virtual bool handleDragGesture(GesturePhase phase, PVComment* comment, QorPoint point, QorPageNum page,
                                 bool forTool);
  virtual void exitTool(PVComment* /*comment*/) {}
  virtual uint32_t getSupportedOperations(PVComment* comment) = 0;
  virtual bool wantsViewSnapping() { return false; }
  virtual void continueCreation() = 0;
  virtual void deleteComment(PVComment* comment);
  virtual bool canMoveComment() { return true; }
  // Colour components and opacity are kept in [0, 1], widths in [0, 100].
  virtual void setColor(PVComment* comment, float red, float green, float blue, const QorRect& viewRect);
  virtual void setOpacity(PVComment* comment, float opacity, const QorRect& viewRect);
  virtual void setStrokeWidth(PVComment* comment, float width, const QorRect& viewRect);
  virtual void setFontSize(PVComment* /*comment*/, float /*size*/, const QorRect& /*viewRect*/) {}
  virtual void updateCommentRect(PVComment* comment, const QorRect& viewRect, bool end);
  virtual void hideComment(PVComment* comment);
  virtual void showComment(PVComment* comment);
  virtual void getCommentGalleyRect(PVComment* comment, QorRect& out);
  virtual void pageRectToGalleyRect(QorRect& out, PVComment* comment, const QorRealRect& pageRect);
  virtual void editText(PVComment* /*comment*/, const QorRect& /*viewRect*/) {}
  virtual mira::ui::View* getViewForMoveResize(PVComment* /*comment*/) { return nullptr; }
  virtual void openPopupNote(PVComment* comment);
  virtual void moveComment(const QorRect& viewRect, PVComment* comment, bool end);
  virtual void deletePopupNote(PVComment* comment);
  virtual void endAuthoring();
  // Only the sticky note handler makes notes: the base stops the program.
  virtual void createNewPopupNote(PVComment* comment, const zq::String& author, const zq::String& content);
  // The author is not used.
  virtual void updatePopupNote(PVComment* comment, const zq::String& author, const zq::String& content);
  virtual void closePopupNote(PVComment* comment);
  virtual void deletePressedOnPopup() {}
  virtual void donePressedOnPopup() {}
  virtual void cancelPressedOnPopup() {}
  virtual void closePressedOnPopup() {}

  // --- UI thread ---
  // True when the comment is the comment manager's active comment; otherwise the command came too
  // late (or for another comment): a warning is written and false answered.
  bool validateComment(PVComment* comment, const char* operation);
  // Repaints the comment's rectangle once the document thread has applied what was posted before.
  void postUpdateOverlay(PVComment* comment);
  // Shows the comment again and ends the interaction (a selection that ended without a move).
  void endCommentEdit(PVComment* comment);
  void postUpdateContent(PVComment* comment, const zq::String& content);
  void showPopupForComment(PVComment* comment);
  void getCommentBoundingRectInScreenSpace(PVComment* comment, QorRect& out);
  QorRealRect viewRectToPageRect(QorRect viewRect, QorPageNum page);
  QorRealRect galleyRectToPageRect(QorRect galleyRect, QorPageNum page);
  QorRect pageRectToViewRect(QorRealRect pageRect, QorPageNum page);
  QorRealRect viewRealRectToPageRect(QorRealRect viewRect, QorPageNum page);

  PVCommentManager* getCommentManager() const { return commentManager_; }
  QorDocViewManager* getDocViewManager() const { return docViewManager_; }

  // --- Document thread: each stops the program on the UI thread. A comment no longer on its
  // page's list (deleted, or the list read again) takes no change. ---
  static void setColorImpl(QorDocument* document, zqdoc::Comment* comment, float red, float green, float blue,
                           const QorRealRect& pageRect, QorPageNum page);
  static void setOpacityImpl(QorDocument* document, zqdoc::Comment* comment, float opacity,
                             const QorRealRect& pageRect, QorPageNum page);
  static void setStrokeWidthImpl(QorDocument* document, zqdoc::Comment* comment, float width,
                                 const QorRealRect& pageRect, QorPageNum page);
  // Repaints the union of the rectangle the comment had and the new one.
  static void setRectImpl(QorDocument* document, zqdoc::Comment* comment, double x0, double y0, double x1,
                          double y1, QorPageNum page);
  static void updateContentImpl(QorDocument* document, zqdoc::Comment* comment, const zq::String& content);
  static void hideCommentImpl(QorDocument* document, zqdoc::Comment* comment, bool hide);
  // The removed comment's owner (released by the caller on the document thread).
  static PVEngineComment deleteCommentImpl(QorDocument* document, zqdoc::Comment* comment);
  // Asks for a repaint of the page rectangle (corners in any order) on the UI thread.
  static void updateOverlayImpl(QorDocument* document, const QorRealRect& pageRect, QorPageNum page);
  // Whether the comment is still on its page's comment list.
  static bool isCommentOnPage(QorDocument* document, zqdoc::Comment* comment);

  // --- Property dictionaries ---
  // Ids 33, 34, 35 as immediate floats.
  static void addColorToDict(vqt::Dict& dict, float red, float green, float blue);
  // Id 1: a dictionary of ids 26 to 29, each narrowed to a float.
  static void buildPropertyDict(vqt::Dict& dict, const QorRealRect& pageRect);

 protected:
  // Deselects the comment after a change.
  void deActivateCommentAndTool();

 private:
  PVCommentManager* commentManager_;
  QorDocViewManager* docViewManager_;
};

}  // namespace talvoreader
