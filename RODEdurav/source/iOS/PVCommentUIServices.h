// The comment screens the comment manager opens, reached through this interface so the manager
// does not depend on the screens' layer: the comments toolbar of a document view, the author
// dialog, and the view of a document's pages (where toasts go). The application registers the
// real screens at start-up; tests register stand-ins.
#pragma once

#include <functional>
#include <memory>

#include "platform/foundation/Object.h"

namespace mira::ui {
class View;
class ViewController;
}  // namespace mira::ui

namespace talvoreader {

class PVCommentToolHandler;
class QorDocViewManager;

// The comments toolbar of one document view.
class PVCommentsToolbarViewController {
 public:
  virtual ~PVCommentsToolbarViewController() = default;
  // Pushes the comments navigation item on the document view controller.
  virtual void push() = 0;
  // Authoring ended.
  virtual void resetToolbar() = 0;
};

// The author dialog: its done action stores the name and continues the handler's creation.
class PVCommentAuthorViewController {
 public:
  virtual ~PVCommentAuthorViewController() = default;
  virtual mira::ui::ViewController* viewController() = 0;
  virtual void assignFirstResponder() = 0;
};

struct PVCommentUIServices {
  // createCommentsToolbarController for the document view controller showing the manager.
  std::function<std::unique_ptr<PVCommentsToolbarViewController>(QorDocViewManager*)> createCommentsToolbarController;
  // initWithHandler:; the result stays alive while it is shown (its view controller holds it).
  std::function<std::shared_ptr<PVCommentAuthorViewController>(PVCommentToolHandler*)> createAuthorViewController;
  // The pages view of the document view controller showing the manager; null when none.
  std::function<mira::ui::View*(QorDocViewManager*)> pagesView;
};

void setCommentUIServices(PVCommentUIServices services);
const PVCommentUIServices& commentUIServices();

// The object of the cannot-edit notification: the document view manager it is about.
class PVDocViewManagerValue : public mira::platform::Object {
 public:
  explicit PVDocViewManagerValue(QorDocViewManager* manager) : docViewManager(manager) {}
  QorDocViewManager* const docViewManager;
};

}  // namespace talvoreader
