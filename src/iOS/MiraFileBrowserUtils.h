// The file browser's shared helper: the analytics of an operation on several local files, and which
// files the web view can preview.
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

  // Whether the web view can preview the file: the type of its lower-cased extension conforms to
  // one of the previewable types (pictures, plain and rich text, office documents).
  bool isWebViewPreviewSupportedForNonPDFFile(const std::string& path);

 private:
  MiraFileBrowserUtils() = default;
  std::vector<std::string> previewableTypes_;  // built on first use
};
