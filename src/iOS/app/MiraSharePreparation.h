// Preparing the open document's file for handing on (share sheet, e-mail, Open In, print): a copy
// written on the document thread, in the flatten mode or the plain copy mode, under the document's
// file name in a subfolder of the flattened-copies folder that belongs to this one preparation, so
// one flow's tidy-up never removes a copy another flow is still handing on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace talvoreader {
class QorDocLoaderManager;
class QorDocViewManager;
}  // namespace talvoreader

// A file ready to hand on. `folder` is the preparation's own subfolder (empty when the document's
// own file is handed on); `discard` removes it and nothing else.
struct MiraPreparedFile {
  std::string path;
  std::string folder;
  bool isCopy() const { return !folder.empty(); }
  void discard() const;
};

class MiraSharePreparation {
 public:
  // Comments and form fields drawn into the page content.
  static constexpr uint32_t kFlattenMode = 0xFFFFFFFFu;
  // A copy that changes nothing.
  static constexpr uint32_t kCopyMode = 1;

  // The document's file name: the part of its path after the last "/" (the whole path without one).
  static std::string fileNameOfPath(const std::string& path);
  // A fresh, empty subfolder of the flattened-copies folder (created), or empty when none can be made.
  static std::string newPreparationFolder();

  // Saves the document and writes the copy. When the copy is written, it is the file to hand on; a
  // document with nothing to flatten is copied as saved. Otherwise: with `copyRequired` (the user
  // asked for a flattened copy, or printing) an alert
  // ("IDS_ERROR_TITLE_STR", "IDS_ERR_CANT_SAVE") is shown and nothing is handed on (nullopt);
  // without it the document's own file is handed on. Without a document-view manager (a portfolio)
  // no copy is attempted and the document's own file is handed on. Nothing at all without a loader
  // manager.
  static std::optional<MiraPreparedFile> prepare(talvoreader::QorDocLoaderManager* loader,
                                                 talvoreader::QorDocViewManager* viewManager, uint32_t mode,
                                                 bool copyRequired);
};
