// The document-view handler through which gestures on a page reach text selection: a long press
// selects the word under it, a tap clears a shown selection (as do page and view-mode changes),
// and while a text-markup tool is active a drag selects the text under the finger, shows the loupe
// and ends in a markup comment of the tool's type.
//
// Threads: UI thread; word detection and the selection highlight are waited for on the document
// thread, the updates of a markup drag are not.
#pragma once

#include "RODEdurav/source/PVLocationRef.h"
#include "RODEdurav/source/PVTextSelector.h"
#include "talvoreader/QorDocViewHandler.h"

namespace talvoreader {

class PVTextSelectionHandler : public QorDocViewHandler, public PVTextSelectionContextMenuEventListener {
 public:
  static constexpr int kPriority = -100;

  // The manager must have its text selector; the handler registers with it.
  explicit PVTextSelectionHandler(QorDocViewManager* docViewManager);

  void PageNumChanged(QorPageNum page, bool animate) override;
  void viewModeChanged(int viewMode) override;
  int gesturePriority() override { return kPriority; }
  bool WantsDragGesture(GestureID gesture, QorPageNum page, QorPoint point) override;
  GestureResponse HandleDragGesture(bool handledPreviously, GestureID gesture, GesturePhase phase, QorPageNum page,
                                    QorPoint point) override;
  bool WantsTapGesture(GestureID gesture, QorPageNum page, QorPoint point) override;
  GestureResponse HandleTapGesture(bool handledPreviously, GestureID gesture, QorPageNum page,
                                   QorPoint point) override;
  bool WantsLongPressGesture(GestureID gesture, QorPageNum page, QorPoint point) override;
  GestureResponse HandleLongPressGesture(bool handledPreviously, GestureID gesture, GesturePhase phase,
                                         QorPageNum page, QorPoint point) override;
  void docWillClose() override;

  virtual void selectionHandlerEventOccurred() {}

  // Whether text lies under the galley point of `page`; keeps the word's range when it does.
  bool hitTestText(QorPoint point, QorPageNum page, bool detectWord, float tolerance);
  // Shows a selection over the range; false when the engine refused it.
  bool selectTextRange(const PVLocationRef& begin, const PVLocationRef& end, QorPageNum page);
  // One step and the end of a text-markup drag.
  void updateSelectionByDrag(QorPoint point, QorPageNum page, QorDocRect* rect);
  void finishDragSelection(QorPageNum page);

  GestureID trackedGesture() const { return trackedGesture_; }
  bool isDragInProgress() const { return dragInProgress_; }

 private:
  PVTextSelector* selector() const;
  zq::DocPoint pagePoint(QorPoint point, QorPageNum page) const;

  GestureID trackedGesture_ = -1;
  bool wordFound_ = false;
  bool dragInProgress_ = false;
  PVLocationRef begin_, end_;
  QorDocViewManager* owner_;
};

}  // namespace talvoreader
