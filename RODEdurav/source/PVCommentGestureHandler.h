// The document-view handler through which taps and long presses on a page reach the comment
// machinery. It keeps no state: on every call it asks the document view manager for its comment
// manager and decides, from the manager's state and a hit test, whether the gesture belongs to the
// active comment, the active tool, a comment under the finger, or nobody.
#pragma once

#include "talvoreader/QorDocViewHandler.h"

namespace talvoreader {

class PVCommentManager;

class PVCommentGestureHandler : public QorDocViewHandler {
 public:
  static constexpr int kPriority = -400;

  void PageNumChanged(QorPageNum page, bool animate) override;
  void viewModeChanged(int viewMode) override;
  int gesturePriority() override { return kPriority; }
  bool WantsTapGesture(GestureID gesture, QorPageNum page, QorPoint point) override;
  GestureResponse HandleTapGesture(bool handledPreviously, GestureID gesture, QorPageNum page,
                                   QorPoint point) override;
  bool WantsLongPressGesture(GestureID gesture, QorPageNum page, QorPoint point) override;
  GestureResponse HandleLongPressGesture(bool handledPreviously, GestureID gesture, GesturePhase phase,
                                         QorPageNum page, QorPoint point) override;
  void docWillClose() override;

 private:
  PVCommentManager* commentManager() const;
  bool commentingSupported() const;
  bool wants(GestureID gesture, QorPageNum page, QorPoint point);
  // Deselects the active comment (page turns, view-mode changes).
  void deactivateActiveComment();
};

}  // namespace talvoreader
