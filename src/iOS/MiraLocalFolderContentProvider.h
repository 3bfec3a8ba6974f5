// The provider of one local folder: its visible subfolders, then its visible files, each group in
// the listing's order, reported once and synchronously while the provider is made. It never fails:
// an unreadable folder reports an empty list.
#pragma once

#include "reader_ios_src/MiraFolderContentsProviderBase.h"

class MiraLocalFolderContentProvider : public MiraFolderContentsProviderBase, public MiraFolderContentsProvider {
 public:
  MiraLocalFolderContentProvider() = default;
  void generateFileList() override;
  // The localized Documents name for the Documents folder, else the folder's name.
  std::string folderName() const override;
};
