/*
 * Lists one local folder by asking the shared FileOpenUtils for its directories and files,
 * wrapping the paths as entries and handing them all to fileListGenerated() in one call.
 */
#include "reader_ios_src/MiraLocalFolderContentProvider.h"

#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraFileInfoUtils.h"
#include "reader_ios_src/MiraLocalFileInfo.h"

void MiraLocalFolderContentProvider::generateFileList() {
  FileOpenUtils& utils = *FileOpenUtils::shared();
  // Without a folder the path is empty; the listing still runs and fileListGenerated() is still
  // called.
  const std::string path = folder() ? folder()->path() : std::string();
  const std::vector<std::string> folders = utils.directoriesInPath(path);
  const std::vector<std::string> files = utils.filesInPath(path);
  MiraFileInfoArray contents;
  contents.reserve(folders.size() + files.size());
  for (const std::string& folderPath : folders) contents.push_back(MiraLocalFileInfo::initWithDirectoryPath(folderPath));
  for (const std::string& filePath : files) {
    contents.push_back(MiraFileInfoUtils::fileInfoForPath(filePath, std::nullopt, true, std::nullopt, false));
  }
  fileListGenerated(contents);
}

std::string MiraLocalFolderContentProvider::folderName() const {
  return FileOpenUtils::shared()->displayNameForPath(folder() ? folder()->path() : std::string());
}
