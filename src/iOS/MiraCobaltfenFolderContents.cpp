// The provider of a cloud folder's rows: the cached listing first, then the store's answer.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "BuildingBlocks/iOS/UIKit/MiraToast.h"
#include "Services/SVServices.h"
#include "Services/SVServicesConstants.h"
#include "Services/SVServicesManager.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "reader_ios_src/MiraCobaltfenFileInfo.h"
#include "reader_ios_src/MiraFolder.h"
#include "reader_ios_src/QorCobaltfenCacheManager.h"
#include "strings/LocalizedString.h"

using mira::platform::Ref;
using mira::platform::Value;

namespace {

std::string Text(const char* key) { return talvoreader::QorGetLocalizedString(key); }

// The store request ends with this on both its paths, so a list that waits for an answer is
// released after a failure too.
void PostListGenerated() {
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      MiraCobaltfenFileInfoConstants::notificationCobaltfenFolderListGenerated());
}

// The listing file's text; none when it is missing, not a file or too large to be a listing.
std::optional<std::string> ReadListing(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, ec);
  // The size is checked before a byte is read, so an oversized file never reaches memory. With
  // `ec` given, a failed size query comes back as an error instead of an exception.
  if (ec || size > MiraCobaltfenFolderContents::kMaximumListingFileSize) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Falls back on the last part of the local path when the folder has no name: a path ending in
// `/files/abc` gives `abc`.
std::string MiraCobaltfenFolderContents::folderName() const {
  if (!folder()) MIRA_CONSISTENCY_FAILURE();
  if (auto name = folder()->name()) return *name;
  const auto components = NSString_NSPathUtilities_BuildingBlocks::pathComponents(folder()->path());
  return components.empty() ? std::string() : components.back();
}

// Builds rows for the cached listing and for the store's answer alike, so a member passes the same
// tests and gets the same path from either source. The members' order is kept.
MiraFileInfoArray MiraCobaltfenFolderContents::rowsForMembers(const std::vector<Ref<SVCobaltfenFileMetadata>>& members) const {
  MiraFileInfoArray rows;
  const std::string parent = folderName();
  for (const auto& member : members) {
    if (!member || !listsMember(*member)) continue;
    // A folder's rows live in the folder named by its id, a file's copy inside its own; an id or a
    // name that builds no path inside the cloud root leaves the member out.
    const std::optional<std::string> path =
        member->isFolder() ? SVServices::cobaltFenFolderPathForAssetID(member->assetID(), false)
                           : SVServices::cobaltFenFilePathForAssetID(member->assetID(), member->name(), false);
    if (!path) continue;
    rows.push_back(MiraCobaltfenFileInfo::initWithMetadata(member, member->modifiedDate(), *path, parent));
  }
  return rows;
}

// Returns true only if rows were handed on. A missing or oversized file, text that is not JSON, a
// top level that is not a dictionary or a `members` that is not an array gives false and leaves
// the rows alone. A dictionary without `members` counts as an empty folder and gives true.
bool MiraCobaltfenFolderContents::generateFileListFromCache() {
  if (!folder()) return false;
  const std::optional<std::string> text = ReadListing(SVServices::cobaltFenMetadataPlistForFolderPath(folder()->path()));
  if (!text) return false;
  const std::optional<Value> listing = mira::platform::ValueFromJSONString(*text);
  const Value::Dictionary* dictionary = listing ? listing->asDictionary() : nullptr;
  if (!dictionary) return false;
  std::vector<Ref<SVCobaltfenFileMetadata>> members;
  if (auto it = dictionary->find("members"); it != dictionary->end()) {
    const Value::Array* list = it->second.asArray();
    if (!list) return false;
    for (const Value& entry : *list) {
      // An entry that is not a dictionary is passed over; the rest of the listing still counts.
      if (const Value::Dictionary* attributes = entry.asDictionary())
        members.push_back(SVCobaltfenFileMetadata::initWithAttributes(*attributes));
    }
  }
  fileListGenerated(rowsForMembers(members));
  return true;
}

// Asks the store on each call, whatever the cache gave. With folder etag `a` and stored etag `a`
// the cached file is not read again; with stored `b` the folder takes `b` and the cached rows are
// shown first; with none stored the store's answer alone fills the list. The folder must have an
// asset id.
void MiraCobaltfenFolderContents::generateFileList() {
  MiraFolder* shown = folder();
  if (!shown || !shown->assetID()) MIRA_CONSISTENCY_FAILURE();
  SVServicesManager& services = SVServicesManager::shared();
  bool shownFromCache = false;
  const std::optional<std::string> storedEtag = services.EtagForPath(shown->path());
  if (storedEtag) {
    if (shown->etag() == *storedEtag) {
      shownFromCache = true;
    } else {
      shown->setEtag(*storedEtag);
      shownFromCache = generateFileListFromCache();
    }
  }
  // The pending request keeps the provider alive for its answer; a failure holds it weakly.
  Ref<MiraCobaltfenFolderContents> self(this);
  mira::platform::Weak<MiraCobaltfenFolderContents> weakSelf(this);
  services.listFolder(
      *shown->assetID(), shown->path(), storedEtag,
      [self](const std::optional<std::vector<Ref<SVCobaltfenFileMetadata>>>& members, const std::optional<std::string>& etag) {
        if (etag && self->folder()) self->folder()->setEtag(*etag);
        // An answer without members leaves the rows as they are, unlike an empty set, which clears
        // them.
        if (members) self->fileListGenerated(self->rowsForMembers(*members));
        // Posted after the rows are in place, so listeners that drop their progress signs uncover
        // the new list.
        PostListGenerated();
        QorCobaltfenCacheManager::shared().refreshMetadataInCachedFiles();
      },
      [weakSelf, shownFromCache](const mira::platform::Error& error) {
        MiraFileBrowserProtocol* browser = MiraFileBrowserProtocol::applicationFileBrowser();
        // The offline toast is for a user who looks at the cloud destination and got nothing from
        // the cache. Authentication failures are left out because the cloud list answers them with
        // the sign-in. The destination is compared by its localized label, so both sides must use
        // the same string.
        if (!shownFromCache && browser && browser->activeFileBrowserDestination() == Text("IDS_COBALT_FEN_LABEL") &&
            error.code != SVServicesConstants::servicesErrorCode_authenticationFailure() &&
            error.code != SVServicesConstants::servicesErrorCode_networkAuthenticationFailure()) {
          MiraToast::initWithText(Text("IDS_CLOUD_OFFLINE"))->show();
        }
        // The failure is reported before the notification, so the list's failure handling has run
        // by the time the general clean-up starts.
        if (Ref<MiraCobaltfenFolderContents> self = weakSelf.lock()) self->fileListGenerationFailed(error);
        PostListGenerated();
      });
}
