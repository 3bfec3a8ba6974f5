// What the page display asks of the document controller that shows it: whether it has its loader
// and document-view managers yet, and the managers. The document view controller adopts it; the
// render views, the gesture delegates and the layout canvas hold the controller weakly through it.
#pragma once

#include "reader_ios_src/MiraWeakProtocol.h"

namespace talvoreader {

class QorDocLoaderManager;
class QorDocViewManager;

class MiraDocControllerProtocol {
 public:
  virtual ~MiraDocControllerProtocol() = default;
  virtual bool hasDocLoaderManager() = 0;
  virtual QorDocLoaderManager* docLoaderManager() = 0;
  virtual bool hasDocViewManager() = 0;
  virtual QorDocViewManager* docViewManager() = 0;
  // A pinch went below the fit zoom (`scale` < 1 of it); setting the flag ends the pinch. By
  // default the pinch goes on.
  virtual void excessPinchHappenedWithScale(float /*scale*/, bool* /*cancelGesture*/) {}
};

using MiraWeakDocController = MiraWeakProtocol<MiraDocControllerProtocol>;

// The controller's document-view manager, or null when the controller is gone or has none yet.
inline QorDocViewManager* MiraDocViewManagerOf(const MiraWeakDocController::Strong& controller) {
  return controller && controller->hasDocViewManager() ? controller->docViewManager() : nullptr;
}

}  // namespace talvoreader
