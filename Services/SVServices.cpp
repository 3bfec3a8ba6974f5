/*
 * Builds the paths of the local cloud cache, reads the ETag stored beside a cached listing, and
 * answers folder listings. The paths nest: root folder, then a folder per asset id, then the file,
 * with ids and file names passed through safeComponent first. Listings go to the installed handler
 * if there is one, and otherwise fail later on the main queue.
 */
#include "Services/SVServices.h"

#include <fstream>
#include <iterator>

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"

using Paths = NSString_NSPathUtilities_BuildingBlocks;

void SVServices::removeCloudXAttrsForFile(const std::string& path) {
  mira::platform::FileManager::removeExtendedAttribute(path, "cloudName");
}

namespace {

// Asset ids and names come from the service: a component that would leave its folder ("", ".",
// "..", or one holding a separator or NUL) has those characters escaped, so it stays one entry.
std::string safeComponent(const std::string& component) {
  // Appending an empty component would name the folder itself, and ".." its parent, so both get a
  // spelled-out name. Inside a longer name only the separator and NUL change: "a/b" becomes
  // "a%2Fb".
  if (component.empty()) return "%00";
  if (component == ".") return "%2E";
  if (component == "..") return "%2E%2E";
  std::string out;
  for (char c : component) {
    if (c == '/') out += "%2F";
    else if (c == '\0') out += "%00";
    else out += c;
  }
  return out;
}

}  // namespace

std::string SVServices::pathToCobaltfenRootFolder() {
  return Paths::stringByStandardizingPath(Paths::stringByAppendingPathComponent(BBApplicationSupportDirectoryPath(), "Skelderhub"));
}

std::string SVServices::cobaltFenFolderPathForAssetID(const std::string& assetID, bool createIntermediateDirectories) {
  const std::string path = Paths::stringByAppendingPathComponent(pathToCobaltfenRootFolder(), safeComponent(assetID));
  // Creates the missing parents as well. The result of the creation is not reported: the path is
  // returned either way.
  if (createIntermediateDirectories && !mira::platform::FileManager::fileExists(path))
    mira::platform::FileManager::createDirectory(path, true);
  return path;
}

std::string SVServices::cobaltFenFilePathForAssetID(const std::string& assetID, const std::string& filename,
                                                    bool createIntermediateDirectories) {
  return Paths::stringByAppendingPathComponent(cobaltFenFolderPathForAssetID(assetID, createIntermediateDirectories),
                                               safeComponent(filename));
}

std::string SVServices::cobaltFenMetadataPlistForFolderPath(const std::string& folderPath) {
  return Paths::stringByAppendingPathComponent(folderPath, "CobaltfenMetadata.plist");
}

std::optional<std::string> SVServicesManager::EtagForPath(const std::string& folderPath) const {
  std::ifstream in(Paths::stringByAppendingPathComponent(folderPath, cobaltFenFolderEtag()), std::ios::binary);
  if (!in) return std::nullopt;
  // The bytes are returned as stored, including any trailing newline. An empty file gives an empty
  // string, which differs from the nullopt of a file that can't be opened.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SVServicesManager::listFolder(const std::string& assetID, const std::string& folderPath,
                                   const std::optional<std::string>& folderEtag, ListFolderSuccess success,
                                   ListFolderFailure failure) {
  if (listFolderHandler_) {
    // Both blocks are moved away here, so the return below must stay: after it they would no
    // longer hold the caller's functions.
    listFolderHandler_(assetID, folderPath, folderEtag, std::move(success), std::move(failure));
    return;
  }
  // Queued rather than called directly, so the caller has returned from listFolder before its
  // failure block runs. The closure owns the block because the parameter is gone by then.
  mira::platform::MainQueue::async([failure = std::move(failure)] {
    if (failure)
      failure(mira::platform::Error{SVServicesConstants::servicesNetworkErrorDomain(),
                                    SVServicesConstants::servicesErrorCode_networkAuthenticationFailure(), {}});
  });
}
