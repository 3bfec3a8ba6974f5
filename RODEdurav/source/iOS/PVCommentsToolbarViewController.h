// The comments toolbar as the comment manager sees it: a controller of one document view that shows
// the toolbar (push), resets its tools when authoring ends and hides it (pop). It makes the tool
// buttons on the first request for the toolbar's items and keeps the toolbar's current title, which
// the buttons change as tools are picked. The application's subclass pushes and pops the navigation
// item that carries the buttons. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/foundation/Object.h"

namespace mira::ui {
class BarButtonItem;
class ViewController;
}  // namespace mira::ui

namespace talvoreader {

class PVCommentsToolbarButtons;

// Posted by the comments toolbar when the user picks a comment tool; the alpha of a tool button
// that takes no presses.
#define PV_COMMENTS_TOOLBAR_VIEW_CONTROLLER_CONSTANTS(X) \
  X(notification, notificationCommentToolSelected)       \
  X(float, disabledButtonAlpha, 0.5f)
BB_DECLARE_CONSTANTS(PVCommentsToolbarViewControllerConstants, PV_COMMENTS_TOOLBAR_VIEW_CONTROLLER_CONSTANTS);

// The base of the toolbar controllers of the comment and ink modes.
class PVToolbarViewController {
 public:
  virtual ~PVToolbarViewController() = default;
  // Shows the toolbar.
  virtual void push() = 0;
  // Resets and hides the toolbar.
  virtual void pop() {}
};

class PVCommentsToolbarViewController : public PVToolbarViewController {
 public:
  // A controller without buttons or a title yet; only the 3D comments' progress overlay makes one
  // without a document view controller.
  explicit PVCommentsToolbarViewController(mira::ui::ViewController* docViewController = nullptr);
  ~PVCommentsToolbarViewController() override;
  // Called by the 3D comments' progress overlay on a controller it makes and deletes at once;
  // nothing is shown for it.
  virtual void willShowProgress() {}
  // Authoring ended: the tools are given up (nothing before the buttons exist).
  virtual void resetToolbar();

  // The buttons' bar items, the buttons made on the first request.
  const std::vector<mira::platform::Ref<mira::ui::BarButtonItem>>& getToolbarItems();
  PVCommentsToolbarButtons* toolButtons() const { return buttons_.get(); }
  // The toolbar's title: the pick-a-tool text once the buttons exist, empty before.
  const std::string& currentTitle() const { return title_; }
  mira::ui::ViewController* docViewController() const;

 protected:
  // The title changed (after the document view controller took it).
  virtual void titleDidChange() {}

 private:
  mira::platform::Weak<mira::ui::ViewController> docViewController_;
  mira::platform::Ref<PVCommentsToolbarButtons> buttons_;
  std::string title_;
};

}  // namespace talvoreader
