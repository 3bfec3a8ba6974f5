#include "reader_ios_src/MiraFileBrowserUtils.h"

#include "analytics/QorAnalytics.h"
#include "reader_ios_src/MiraLocalFileInfo.h"

MiraFileBrowserUtils& MiraFileBrowserUtils::shared() {
  static auto* utils = new MiraFileBrowserUtils;
  return *utils;
}

void MiraFileBrowserUtils::logAnalyticsForFileInfoArray(const std::vector<mira::platform::Ref<MiraFileInfo>>& files,
                                                        const std::string& localSingleFileString,
                                                        const std::string& localBatchFileString) {
  if (files.empty() || !dynamic_cast<MiraLocalFileInfo*>(files.front().get())) return;
  QorAnalytics::shared().track(files.size() == 1 ? localSingleFileString : localBatchFileString);
}
