/*
 * Answers two questions for the file browser through one shared object: which analytics event fits
 * a selection of files, judged by its first entry and its size, and whether the web view can
 * preview a path, judged by its extension alone without opening the file.
 */
#include "reader_ios_src/MiraFileBrowserUtils.h"

#include <algorithm>
#include <cctype>

#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/foundation/UniformTypes.h"
#include "reader_ios_src/MiraLocalFileInfo.h"

// The object is allocated once, on the first call, and never deleted, so the reference stays valid
// even while other statics are destroyed at exit.
MiraFileBrowserUtils& MiraFileBrowserUtils::shared() {
  static auto* utils = new MiraFileBrowserUtils;
  return *utils;
}

void MiraFileBrowserUtils::logAnalyticsForFileInfoArray(const std::vector<mira::platform::Ref<MiraFileInfo>>& files,
                                                        const std::string& localSingleFileString,
                                                        const std::string& localBatchFileString) {
  if (files.empty() || !dynamic_cast<MiraLocalFileInfo*>(files.front().get())) return;
  QorAnalyticsReader::shared().track(files.size() == 1 ? localSingleFileString : localBatchFileString);
}

bool MiraFileBrowserUtils::isWebViewPreviewSupportedForNonPDFFile(const std::string& path) {
  if (previewableTypes_.empty()) {
    previewableTypes_ = {"public.jpeg",           "public.tiff",           "public.png",
                         "com.compuserve.gif",    "com.microsoft.bmp",     "public.utf8-plain-text",
                         "public.utf16-plain-text", "public.rtf",          "org.openxmlformats.openxml",
                         "com.microsoft.powerpoint.ppt", "com.microsoft.excel.xls", "com.microsoft.word.doc"};
  }
  const std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  // A name without a dot, or with its only dot in front, has no extension: "report.PDF" goes on as
  // "pdf", while ".pdf" and "README" end here.
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto type = mira::platform::PreferredIdentifierForTag(mira::platform::TypeTagClass::FilenameExtension, ext);
  if (!type) return false;
  // Conformance covers subtypes as well, so a more specific type passes when one of its parent
  // types is listed.
  return std::any_of(previewableTypes_.begin(), previewableTypes_.end(),
                     [&](const std::string& t) { return mira::platform::TypeConformsTo(*type, t); });
}
