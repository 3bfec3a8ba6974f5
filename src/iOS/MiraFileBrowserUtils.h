// The file browser's shared helper: the analytics of an operation on several local files.
#pragma once

#include <string>
#include <vector>

#include "platform/foundation/Object.h"

class MiraFileInfo;

class MiraFileBrowserUtils {
 public:
  static MiraFileBrowserUtils& shared();

  // One event for a selection that starts with a local entry: the single-file name for one entry,
  // the batch name for several; nothing for an empty selection or one that starts with a cloud entry.
  void logAnalyticsForFileInfoArray(const std::vector<mira::platform::Ref<MiraFileInfo>>& files,
                                    const std::string& localSingleFileString,
                                    const std::string& localBatchFileString);

 private:
  MiraFileBrowserUtils() = default;
};
