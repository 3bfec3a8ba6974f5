#include "talvoreader/QorDocViewHandler.h"

#include "talvoreader/QorDocViewManager.h"

namespace talvoreader {

QorDocViewHandler::~QorDocViewHandler() {
  // A handler never added to a manager has nothing to unhook.
  if (manager) manager->handlerDestroyed(this);
  manager = nullptr;
}

}  // namespace talvoreader
