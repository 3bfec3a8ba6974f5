// The platform half of the text markup handler; the markups need nothing of the platform beyond
// the shared handler.
#pragma once

#include "RODEdurav/source/PVTextMarkupCommentHandler.h"

namespace talvoreader {

class MiraTextMarkupCommentHandlerIOS : public PVTextMarkupCommentHandler {
 public:
  // The comment manager owns the result.
  static MiraTextMarkupCommentHandlerIOS* create(PVCommentManager* manager) {
    return new MiraTextMarkupCommentHandlerIOS(manager);
  }
  explicit MiraTextMarkupCommentHandlerIOS(PVCommentManager* manager) : PVTextMarkupCommentHandler(manager) {}
};

}  // namespace talvoreader
