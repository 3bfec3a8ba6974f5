#include "app/MiraSharePreparation.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "BuildingBlocks/iOS/UIKit/QorAlertView.h"
#include "platform/foundation/FileManager.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "strings/LocalizedString.h"
#include "talvoreader/QorDocLoaderManager.h"
#include "talvoreader/QorDocViewManager.h"

namespace {

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  return std::filesystem::weakly_canonical(a, ec) == std::filesystem::weakly_canonical(b, ec) && !ec;
}

}  // namespace

void MiraPreparedFile::discard() const {
  if (!folder.empty()) mira::platform::FileManager::removeItem(folder);
}

std::string MiraSharePreparation::fileNameOfPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string MiraSharePreparation::newPreparationFolder() {
  const std::string parent = FileOpenUtils::shared()->tempDirectoryForFlattenedCopies();
  std::string pattern = parent + "/share-XXXXXX";
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

std::optional<MiraPreparedFile> MiraSharePreparation::prepare(talvoreader::QorDocLoaderManager* loader,
                                                              talvoreader::QorDocViewManager* viewManager,
                                                              uint32_t mode, bool copyRequired) {
  if (!loader) return std::nullopt;
  const std::string own(loader->getFilePath().view());
  MiraPreparedFile prepared{own, {}};
  if (!viewManager) return prepared;

  const std::string folder = newPreparationFolder();
  bool written = false, saved = false;
  if (!folder.empty()) {
    const std::string copy = folder + "/" + fileNameOfPath(own);
    // The copy is written over its target: never over the document's own file.
    if (!SameFile(copy, own)) {
      written = viewManager->createFlattenedCopy(zq::String(copy), mode);
      saved = true;
      // With nothing to flatten the engine writes nothing: the document as just saved is then its
      // own flattened copy. A copy that cannot be written leaves that to the alert below.
      std::error_code ec;
      if (!written && !std::filesystem::exists(copy, ec) && !ec)
        written = std::filesystem::copy_file(own, copy, ec) && !ec;
    }
    if (written) return MiraPreparedFile{copy, folder};
    mira::platform::FileManager::removeItem(folder);
  }
  // The document's own file goes with every change made to it.
  if (!saved) loader->saveDocument(false);
  if (!copyRequired) return prepared;
  QorAlertView::showAlertWithTitle(talvoreader::PVGetLocalizedString("IDS_ERROR_TITLE_STR"),
                                   talvoreader::PVGetLocalizedString("IDS_ERR_CANT_SAVE"));
  return std::nullopt;
}
