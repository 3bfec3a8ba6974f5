#include "Services/QorMKFLServicesManager.h"

void QorMKFLServicesManager::initiateSendfolioWorkflowForFile(const std::string&, const std::optional<std::string>&,
                                                              const Completion& completion) {
  if (completion) completion();
}

void QorMKFLServicesManager::initiateSendfolioWorkflowForFiles(const std::vector<mira::platform::Ref<mira::platform::Object>>&,
                                                               const Completion& completion) {
  if (completion) completion();
}

void QorMKFLServicesManager::initiateMakefolioWorkflowForFile(const std::string&, const std::optional<std::string>&,
                                                              const Completion& completion) {
  if (completion) completion();
}

void QorMKFLServicesManager::startConversionForFileInfo(mira::platform::Object*) {}

void QorMKFLServicesManager::finishInterruptedConversionForFileInfo(mira::platform::Object*) {}
