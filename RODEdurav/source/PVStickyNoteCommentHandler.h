// The tool handler of sticky notes (PDF text annotations, comment type 0): a tap with the tool
// places a new note, written in the popup note editor and created on the document thread once the
// editor is saved; a tap on an existing note opens its popup. The platform half supplies the note
// icon shown while a note is moved and the note's minimum size on screen.
//
// A new note is an 18 x 18 square whose top-left corner is the tapped point, moved inside the
// page's crop box when the point lies too near its right or lower edge (keeping its size), so the
// note is always on the page where it can be seen and reached.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "RODEdurav/source/PVCommentToolHandler.h"
#include "talvoreader/QorGeometry.h"
#include "talvoreader/QorRunnable.h"
#include "zq/Handles.h"

namespace talvoreader {

class PVStickyNoteCommentHandler : public PVCommentToolHandler {
 public:
  // Side of a new note, in page units.
  static constexpr double kNoteSize = 18;

  explicit PVStickyNoteCommentHandler(PVCommentManager* manager) : PVCommentToolHandler(manager) {}

  bool handleTap(PVComment* comment, QorPoint point, QorPageNum page, bool forTool) override;
  bool handleDragGesture(GesturePhase phase, PVComment* comment, QorPoint point, QorPageNum page,
                         bool forTool) override;
  void exitTool(PVComment* comment) override;
  uint32_t getSupportedOperations(PVComment* comment) override;
  void continueCreation() override;
  void getCommentGalleyRect(PVComment* comment, QorRect& out) override;
  // Keeps the note's size: the rectangle from the given x0, y0 with the note's own width and height.
  void pageRectToGalleyRect(QorRect& out, PVComment* comment, const QorRealRect& pageRect) override;
  void openPopupNote(PVComment* comment) override;
  void createNewPopupNote(PVComment* comment, const zq::String& author, const zq::String& content) override;

  // --- Added operations ---
  // Remembers the note to create and continues once an author name exists.
  virtual void startNewNote(const QorPoint& pagePoint, QorPageNum page);
  // Widens a galley rectangle smaller than the note icon to the icon's size.
  virtual void fitRectToNoteIcon(QorRect& galleyRect) = 0;

  // UI thread: posts the creation to the document thread.
  void postCreateStickyNote(const zq::String& content, const zq::String& author, const QorPoint& pagePoint,
                            QorPageNum page);
  // Document thread: creates the note with its top-left corner at the point (moved inside the crop
  // box of `geometry` when given), fills `out` with its rectangle and asks for its repaint.
  static std::shared_ptr<zqdoc::Comment> createStickyNoteImpl(QorDocument* document, const zq::String& content,
                                                              const zq::String& author, const QorPoint& pagePoint,
                                                              QorPageNum page, const QorPageGeometry* cropBox,
                                                              QorDocRect& out);
  // The note square {x0, y0, x1, y1} (y up) for a top-left corner, moved inside the crop box
  // {x0, y0, x1, y1} keeping its size; an empty box leaves it where it is.
  static QorRealRect placeNote(double x, double y, const QorPageGeometry* cropBox);

  QorPageNum pendingPage() const { return pendingPage_; }
  QorPoint pendingPoint() const { return pendingPoint_; }

 protected:
  // Step 2 of a tap without a comment: the galley point as a whole page point, then startNewNote.
  void startNewNoteAtGalleyPoint(QorPoint galleyPoint, QorPageNum page);

 private:
  void tapWithoutComment(QorPoint galleyPoint, QorPageNum page);

  QorPageNum pendingPage_ = -1;
  QorPoint pendingPoint_{0, 0};
  PVComment* pendingComment_ = nullptr;
};

// Carries one new note to the document thread: its own copies of the texts, the page and point.
class PVStickyNoteCommentCreateRunnable final : public QorRunnable {
 public:
  PVStickyNoteCommentCreateRunnable(QorDocument* document, const zq::String& content, const zq::String& author,
                                    QorPageNum page, QorPoint point, const QorPageGeometry& cropBox);
  void operator()() override;

 private:
  std::string content_, author_;
  QorPageNum page_;
  QorPoint point_;
  QorPageGeometry cropBox_;
};

}  // namespace talvoreader
