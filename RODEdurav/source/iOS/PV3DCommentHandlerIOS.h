// The 3D handler of the reader: the no-cancel overlay over the root view, and the export posted to
// the document thread with the comment's shared owner.
#pragma once

#include "RODEdurav/source/PV3DCommentHandler.h"

namespace talvoreader {

class PV3DCommentHandlerIOS final : public PV3DCommentHandler {
 public:
  using PV3DCommentHandler::PV3DCommentHandler;
  // Registers the handler as the comment manager's 3D handler (kind 6).
  static void registerHandler();

 protected:
  std::unique_ptr<PV3DProgressViewHandler> createProgressViewHandler() override;
  void postSave3DStream(const PVEngineComment& comment) override;
};

}  // namespace talvoreader
