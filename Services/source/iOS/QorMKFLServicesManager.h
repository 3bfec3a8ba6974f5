// The application's conversion manager, made by the services manager. The conversion workflows are
// not built yet: each call only runs its completion, so nothing is sent and no Outbox entry is made.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Services/SVServices.h"
#include "platform/foundation/Object.h"

class QorMKFLServicesManager : public SVMKFLServicesManager {
 public:
  using Completion = std::function<void()>;
  // An export of the file to another format.
  virtual void initiateSendfolioWorkflowForFile(const std::string& path, const std::optional<std::string>& assetID,
                                                const Completion& completion);
  virtual void initiateSendfolioWorkflowForFiles(const std::vector<mira::platform::Ref<mira::platform::Object>>& files,
                                                 const Completion& completion);
  // A PDF made from the file.
  virtual void initiateMakefolioWorkflowForFile(const std::string& path, const std::optional<std::string>& assetID,
                                                const Completion& completion);
  // A queued conversion started, or finished after an interruption.
  virtual void startConversionForFileInfo(mira::platform::Object* fileInfo);
  virtual void finishInterruptedConversionForFileInfo(mira::platform::Object* fileInfo);
};
