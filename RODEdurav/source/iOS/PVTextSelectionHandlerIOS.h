// The platform's text-selection handler; it adds no behaviour.
#pragma once

#include "RODEdurav/source/PVTextSelectionHandler.h"

namespace talvoreader {

class PVTextSelectionHandlerIOS : public PVTextSelectionHandler {
 public:
  // The document view manager owns the result (after addHandler).
  static PVTextSelectionHandlerIOS* create(QorDocViewManager* docViewManager) {
    return new PVTextSelectionHandlerIOS(docViewManager);
  }
  using PVTextSelectionHandler::PVTextSelectionHandler;
};

}  // namespace talvoreader
