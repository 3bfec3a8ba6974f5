// The modal progress overlay: while shown it blocks both the opening of handed-in documents and the
// fading of the document toolbars. It gives both guards up when hidden, and also when it leaves its
// window without being hidden (the covered screen went away), so no overlay keeps either guard.
#pragma once

#include "platform/uikit/ProgressOverlay.h"

class MiraModalProgressHUD : public mira::ui::ProgressOverlay {
 public:
  explicit MiraModalProgressHUD(mira::ui::View* over) : ProgressOverlay(over) {}

  // Shows the overlay over the view it was made for (`view` is that view).
  void showHUDAddedTo(mira::ui::View* view, bool animated);
  void show(bool animated);
  void hide(bool animated);
  void willMoveToSuperview(mira::ui::View* superview) override;
  // Whether `point` of `referenceView` lies inside the overlay's visible box (the box centred in the
  // overlay's frame), taken in the overlay's superview. No superview: no.
  bool containsPoint(mira::platform::Point point, const mira::ui::View* referenceView) const;

  // Set by the screen that runs a task under the overlay; cleared when the task ends or is cancelled.
  bool taskInProgress = false;

 private:
  void endGuards();
};
