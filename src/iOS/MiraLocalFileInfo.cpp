#include "reader_ios_src/MiraLocalFileInfo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "BuildingBlocks/iOS/MiraFileBrowserProtocol.h"
#include "talvoreader/iOS/MiraApp.h"
#include "Services/SVServices.h"
#include "analytics_bridge/QorAnalyticsReader.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/NavigationController.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraFileInfoUtils.h"
#include "reader_ios_src/MiraFileListViewControllerConstants.h"
#include "reader_ios_src/MiraFolder.h"
#include "reader_ios_src/MiraSafeFileOperations.h"
#include "reader_ios_src/QorRecentFilesManager.h"
#include "strings/LocalizedString.h"

namespace {

using mira::platform::Error;
using mira::platform::FileManager;
using mira::platform::Ref;
using mira::platform::Value;
using Paths = NSString_NSPathUtilities_BuildingBlocks;

constexpr size_t kMaximumNameBytes = 255;
constexpr int kDuplicateAttempts = 64;

std::mutex& destinationsLock() {
  static auto* m = new std::mutex;
  return *m;
}
MiraLocalFileInfo::Destinations& destinations() {
  static auto* d = new MiraLocalFileInfo::Destinations;
  return *d;
}
MiraLocalFileInfo::Destinations currentDestinations() {
  std::lock_guard<std::mutex> g(destinationsLock());
  return destinations();
}

std::string Lowercased(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A name that stays a visible entry of its own folder: not empty, not "." or "..", not hidden, no
// "/", and no control character (C0, DEL or C1), which break paths and alerts.
bool NameHasValidCharacters(const std::string& name) {
  return !name.empty() && FileOpenUtils::shared()->filenameHasValidCharacters(name);
}

Error PosixError(int code, const std::string& path) {
  return Error{FileManager::kErrorDomain, code,
               Value::Dictionary{{"NSFilePath", path}, {"NSLocalizedDescription", std::string(std::strerror(code))}}};
}

std::string LastComponent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DeletingExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string TemporaryCopyPath(const std::string& folder) {
  static std::atomic<unsigned> counter{0};
  char name[96];
  std::snprintf(name, sizeof name, "%scopy-%d-%u", MiraSafeFileOperations::kTemporaryPrefix, static_cast<int>(::getpid()),
                counter.fetch_add(1));
  return Paths::stringByAppendingPathComponent(folder, name);
}

}  // namespace

// --- creation ---

Ref<MiraLocalFileInfo> MiraLocalFileInfo::initWithFileName(const std::string& fileName, const std::string& path,
                                                           std::optional<mira::platform::Date> displayDate,
                                                           uint32_t size, bool isMutable,
                                                           std::optional<std::string> parentNameOverride,
                                                           bool isRecentFileInfo) {
  auto info = Ref<MiraLocalFileInfo>::adopt(new MiraLocalFileInfo);
  info->setUpFile(fileName, path, displayDate, size, isMutable, std::move(parentNameOverride), isRecentFileInfo);
  return info;
}

Ref<MiraLocalFileInfo> MiraLocalFileInfo::initWithDirectoryPath(const std::string& path, Ref<mira::platform::Image> icon,
                                                                bool isMutable) {
  auto info = Ref<MiraLocalFileInfo>::adopt(new MiraLocalFileInfo);
  info->setUpDirectory(path, std::move(icon), isMutable);
  return info;
}

Ref<MiraLocalFileInfo> MiraLocalFileInfo::initWithDirectoryPath(const std::string& path) {
  return initWithDirectoryPath(path, UIImage_BuildingBlocks::imageNamed("m_folder"), true);
}

Ref<MiraLocalFileInfo> MiraLocalFileInfo::initWithDirectoryPath(const std::string& path, uint32_t level, bool isMutable) {
  auto info = initWithDirectoryPath(path);
  info->levelFromRootFolder = level;
  info->isMutable_ = isMutable;
  return info;
}

void MiraLocalFileInfo::setUpFile(const std::string& fileName, const std::string& path,
                                  std::optional<mira::platform::Date> displayDate, uint32_t size, bool isMutable,
                                  std::optional<std::string> parentNameOverride, bool isRecentFileInfo) {
  name_ = fileName;
  path_ = path;
  displayDate_ = displayDate ? displayDate : std::optional<mira::platform::Date>(mira::platform::Date::now());
  size_ = size;
  isMutable_ = isMutable;
  isDirectory_ = false;
  parentNameOverride_ = std::move(parentNameOverride);
  isRecentFileInfo_ = isRecentFileInfo;
  parentName_ = FileOpenUtils::shared()->displayNameForPath(Paths::stringByDeletingLastPathComponent(path));
  if (EndsWith(Lowercased(path), FileOpenUtilsConstants::pdfFileExtension())) {
    updateIcon();
    observingThumbnails_ = true;
    mira::platform::NotificationCenter::defaultCenter().addObserver(
        this, FileOpenUtilsConstants::notificationThumbnailForFileBrowserUpdated(), nullptr,
        [this](const mira::platform::Notification& n) { thumbnailUpdated(n.userInfo); });
  } else {
    icon_ = MiraFileInfoUtils::fileBrowserImageForFileWithName(LastComponent(path));
  }
}

void MiraLocalFileInfo::setUpDirectory(const std::string& path, Ref<mira::platform::Image> icon, bool isMutable) {
  icon_ = std::move(icon);
  path_ = path;
  name_ = LastComponent(path);
  isDirectory_ = true;
  isMutable_ = isMutable;
  displayDate_ = std::nullopt;
  size_ = 0;
  parentName_ = FileOpenUtils::shared()->displayNameForPath(Paths::stringByDeletingLastPathComponent(path));
}

MiraLocalFileInfo::~MiraLocalFileInfo() {
  if (observingThumbnails_) mira::platform::NotificationCenter::defaultCenter().removeObserver(this);
}

MiraLocalFileInfo::Destinations MiraLocalFileInfo::registeredDestinations() { return currentDestinations(); }

void MiraLocalFileInfo::setDestinations(Destinations d) {
  std::lock_guard<std::mutex> g(destinationsLock());
  destinations() = std::move(d);
}

// --- icon ---

void MiraLocalFileInfo::setIcon(Ref<mira::platform::Image> icon) {
  willChangeValueForKey("icon");
  icon_ = std::move(icon);
  didChangeValueForKey("icon");
}

void MiraLocalFileInfo::updateIcon() {
  Ref<mira::platform::Image> image;
  if (const auto png = FileOpenUtils::shared()->pngThumnailForPath(path_)) {
    image = mira::platform::Image::fromPNGData(png->bytes());
  }
  if (!image) image = MiraFileInfoUtils::fileBrowserImageForFileWithName(path_);
  setIcon(std::move(image));
}

void MiraLocalFileInfo::thumbnailUpdated(const Value& userInfo) {
  const std::string* named = userInfo[FileOpenUtilsConstants::thumbnailForFileBrowserUpdatedFilename()].asString();
  if (named && *named == path_) updateIcon();
}

std::string MiraLocalFileInfo::displayName() const {
  if (isDirectory_) return name_;
  return DeletingExtension(name_);
}

// --- opening ---

void MiraLocalFileInfo::selectWithDestination(mira::ui::NavigationController* destination) {
  const Destinations d = currentDestinations();
  if (isDirectory_) {
    if (!destination || !d.documentsList) return;
    if (auto list = d.documentsList(MiraFolder::folderWithPath(path_))) destination->pushViewController(list.get(), true);
    return;
  }
  MiraFileBrowserProtocol* browser = MiraFileBrowserProtocol::applicationFileBrowser();
  if (!browser) MIRA_CONSISTENCY_FAILURE();
  const bool pdf = EndsWith(Lowercased(path_), FileOpenUtilsConstants::pdfFileExtension());
  const auto& make = pdf ? d.loadingScreen : d.preview;
  if (!make) return;
  Ref<mira::ui::ViewController> controller = make(path_);
  if (!controller) return;
  browser->goDocument(controller.get(), parentNameOverride_ ? *parentNameOverride_ : parentName_, true);
}

// --- capabilities ---

bool MiraLocalFileInfo::canExport() const { return !isDirectory_ && FileOpenUtils::shared()->isPDFFile(path_); }

bool MiraLocalFileInfo::canMakeFolio() const { return !isDirectory_ && !FileOpenUtils::shared()->isPDFFile(path_); }

bool MiraLocalFileInfo::canMoveToPath(const std::string& folderPath) const {
  struct stat st {};
  return ::lstat(Paths::stringByAppendingPathComponent(folderPath, name_).c_str(), &st) != 0;
}

// --- name checks ---

bool MiraLocalFileInfo::filenameHasValidCharacters(const std::optional<std::string>& filename) const {
  return !filename || NameHasValidCharacters(*filename);
}

bool MiraLocalFileInfo::filenameIsValidLength(const std::string& filename) const {
  if (filename.size() > kMaximumNameBytes) return false;
  return FileOpenUtils::shared()->pathIsValidLength(Paths::stringByReplacingLastPathComponentWithComponent(path_, filename));
}

bool MiraLocalFileInfo::filenameExists(const std::string& filename) const {
  struct stat st {};
  return ::lstat(Paths::stringByReplacingLastPathComponentWithComponent(path_, filename).c_str(), &st) == 0;
}

std::optional<Error> MiraLocalFileInfo::errorForNewFilename(const std::string& filename) const {
  if (filenameHasValidCharacters(filename) && filenameIsValidLength(filename)) return std::nullopt;
  return Error{MiraFileListViewControllerConstants::inputValidationErrorDomain(),
               MiraFileListViewControllerConstants::inputValidationErrorCode_General(),
               Value::Dictionary{
                   {"NSLocalizedDescription", talvoreader::QorGetLocalizedString("IDS_INVALID_NAME_ALERT_TITLE")},
                   {"NSLocalizedFailureReason", talvoreader::QorGetLocalizedString("IDS_INVALID_CHARACTER_ALERT_MESSAGE")}}};
}

// --- edit operations ---

void MiraLocalFileInfo::deleteWithSuccess(Success success, Failure failure) {
  Error error;
  if (!FileManager::removeItem(path_, &error)) {
    talvoreader::MiraApp::showFileError(error);
    if (failure) failure(error);
    return;
  }
  FileOpenUtils::shared()->removeThumbnailForPath(path_);
  if (success) success();
}

void MiraLocalFileInfo::renameWithFilename(const std::string& filename, Success success, Failure failure) {
  if (auto invalid = errorForNewFilename(filename)) {
    talvoreader::MiraApp::showFileError(*invalid);
    if (failure) failure(*invalid);
    return;
  }
  const std::string newPath = Paths::stringByReplacingLastPathComponentWithComponent(path_, filename);
  Error error;
  // Never over an existing entry: one made under the new name meanwhile stays.
  if (!FileOpenUtils::shared()->moveItemAndThumbnailAtPath(path_, newPath, &error)) {
    talvoreader::MiraApp::showFileError(error);
    if (failure) failure(error);
    return;
  }
  QorAnalyticsReader& analytics = QorAnalyticsReader::shared();
  analytics.track(analytics.constants().get_FM_LOCAL_RENAME_SINGLE());
  SVServices::removeCloudXAttrsForFile(newPath);
  if (success) success();
}

bool MiraLocalFileInfo::duplicate() {
  const std::string folder = Paths::stringByDeletingLastPathComponent(path_);
  Error error;
  // The copy is made whole under a hidden name and then given the first free name, never replacing:
  // a killed process leaves no truncated copy that looks like a document.
  const std::string temporary = TemporaryCopyPath(folder);
  if (!MiraSafeFileOperations::copyItem(path_, temporary, &error)) {
    talvoreader::MiraApp::showFileError(error);
    return false;
  }
  for (int attempt = 0; attempt < kDuplicateAttempts; ++attempt) {
    const std::string target =
        FileOpenUtils::shared()->availableURLInDirectoryURL(mira::platform::URL::fileURLWithPath(folder), name_).path();
    if (MiraSafeFileOperations::moveItem(temporary, target, &error)) {
      FileOpenUtils::shared()->copyThumbnailForPath(path_, target);
      return true;
    }
    if (error.code != EEXIST) break;
  }
  FileManager::removeItem(temporary);
  talvoreader::MiraApp::showFileError(error);
  return false;
}

bool MiraLocalFileInfo::moveToPath(const std::string& folderPath) {
  const std::string target = Paths::stringByAppendingPathComponent(folderPath, name_);
  if (Paths::stringByStandardizingPath(target) == Paths::stringByStandardizingPath(path_)) return true;
  Error error;
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0) {
    // The user agreed to replace what lies there: one rename over it, so the old item stays until
    // the new one is in place. A folder never replaces a file, nor a file a folder.
    const bool targetIsDirectory = S_ISDIR(existing.st_mode);
    if (targetIsDirectory != isDirectory_) {
      talvoreader::MiraApp::showFileError(PosixError(targetIsDirectory ? EISDIR : ENOTDIR, target));
      return false;
    }
    if (!MiraSafeFileOperations::replaceItem(path_, target, &error)) {
      talvoreader::MiraApp::showFileError(error);
      return false;
    }
    FileOpenUtils::shared()->removeThumbnailForPath(target);
  } else if (!MiraSafeFileOperations::moveItem(path_, target, &error)) {
    // Also when an item arrived under the name since the check: both stay.
    talvoreader::MiraApp::showFileError(error);
    return false;
  }
  QorRecentFilesManager::shared().updateFilepath(target, path_);
  FileOpenUtils::shared()->moveThumbnailForPath(path_, target);
  return true;
}
