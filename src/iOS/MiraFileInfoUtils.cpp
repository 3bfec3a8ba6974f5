/*
 * Turns paths and recent-files records into file infos, and file names into icons. A record is
 * first resolved to a local path and goes through the same factory as a plain path; a record that
 * yields no path goes to a cloud factory that another component registers at run time. That
 * factory is the one piece of shared state here, and a lock guards it. Icons are chosen in two
 * steps: rules tried in a fixed order give an image name, then the image of that name is loaded.
 */
#include "reader_ios_src/MiraFileInfoUtils.h"

#include <mutex>

#include "BuildingBlocks/iOS/Categories/NSFileManager+BuildingBlocks.h"
#include "BuildingBlocks/iOS/Categories/UIImage+BuildingBlocks.h"
#include "services_app/QorServices.h"
#include "platform/foundation/FileManager.h"
#include "reader_ios_src/FileOpenUtils.h"
#include "reader_ios_src/MiraLocalFileInfo.h"
#include "reader_ios_src/QorPasswordProtectedFilesManager.h"

namespace {

using mira::platform::Ref;

// Guards cloudFactory(), which is read and replaced only while this lock is held. Both objects are
// allocated once and never deleted, so they remain usable during static destruction.
std::mutex& factoryLock() {
  static auto* m = new std::mutex;
  return *m;
}
MiraFileInfoUtils::CloudFileInfoFactory& cloudFactory() {
  static auto* f = new MiraFileInfoUtils::CloudFileInfoFactory;
  return *f;
}

// Changes ASCII letters only; the other bytes, such as those of UTF-8 sequences, pass through
// whatever the locale.
std::string Lowercased(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// A path that ends in a slash gives an empty string, since nothing follows the last slash.
std::string LastComponent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The extension of the last component ("" without one; a leading dot is no extension).
std::string ExtensionOf(const std::string& path) {
  const std::string name = LastComponent(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot + 1);
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

Ref<MiraLocalFileInfo> MiraFileInfoUtils::fileInfoForPath(const std::string& path,
                                                          std::optional<mira::platform::Date> displayDate,
                                                          bool isMutable, std::optional<std::string> parentNameOverride,
                                                          bool isRecentFileInfo) {
  const auto attributes = mira::platform::FileManager::attributesOfItem(path);
  std::optional<mira::platform::Date> date = displayDate;
  // The file's own date is only a fallback, so a caller's date wins. With neither a given date nor
  // readable attributes the entry has no date.
  if (!date && attributes) date = attributes->modificationDate;
  const uint32_t size = attributes ? static_cast<uint32_t>(static_cast<int32_t>(attributes->size)) : 0;
  return MiraLocalFileInfo::initWithFileName(LastComponent(path), path, date, size, isMutable,
                                             std::move(parentNameOverride), isRecentFileInfo);
}

Ref<MiraFileInfo> MiraFileInfoUtils::fileInfoForRecentFileObject(const QorRecentFileObject& record, bool isMutable,
                                                                 std::optional<std::string> parentNameOverride) {
  const std::optional<std::string> trimmed = record.text("filepath");
  const std::optional<std::string> path =
      trimmed && !trimmed->empty() ? QorServices::fullPathFromTrimmedPath(*trimmed) : std::nullopt;
  // A record whose stored path is missing, empty or cannot be expanded to a full path falls
  // through to the cloud factory. A local record without a last access passes no date, and
  // fileInfoForPath then uses the modification date.
  if (path) {
    std::optional<mira::platform::Date> lastAccess;
    if (const auto seconds = record.real("lastAccess")) lastAccess = mira::platform::Date(*seconds);
    return fileInfoForPath(*path, lastAccess, isMutable, std::move(parentNameOverride), true);
  }
  // The factory is copied under the lock and called after its release. The mutex is not recursive,
  // so a factory that registered another one while the lock was held would deadlock.
  CloudFileInfoFactory factory;
  {
    std::lock_guard<std::mutex> g(factoryLock());
    factory = cloudFactory();
  }
  return factory ? factory(record, parentNameOverride) : nullptr;
}

void MiraFileInfoUtils::setCloudFileInfoFactory(CloudFileInfoFactory factory) {
  std::lock_guard<std::mutex> g(factoryLock());
  cloudFactory() = std::move(factory);
}

std::string MiraFileInfoUtils::imageNameForFileWithName(const std::string& name, int iconType) {
  if (iconType != MiraFileIconTypeFileBrowser && iconType != MiraFileIconTypeProgressView) return {};
  const bool list = iconType == MiraFileIconTypeFileBrowser;
  // Lowercasing first lets "Report.PDF" match as "pdf". The extension constants must therefore be
  // lower case themselves.
  const std::string ext = ExtensionOf(Lowercased(name));
  const std::string mime = NSFileManager_BuildingBlocks::mimeTypeForPath(name).value_or("");

  // The password check comes before the type rules, so a protected PDF shows the lock and not the
  // plain PDF icon. The register is asked by trimmed path, so a full path has to be passed as the
  // name for an entry to be found.
  if (QorPasswordProtectedFilesManager::shared().isPasswordProtectedFile(QorServices::trimmedPathFromFullPath(name))) {
    return list ? "m_ftpdflock" : "m_loadpdflock";
  }
  using C = FileOpenUtilsConstants;
  if (ext == C::pdfExtension()) return list ? "m_ftpdf" : "m_loadpdf";
  if (ext == C::docxExtension()) return list ? "m_ftdoc" : "m_loaddoc";
  if (ext == C::pptxExtension()) return list ? "m_ftptt" : "m_loadptt";
  if (ext == C::xlsxExtension()) return list ? "m_ftxls" : "m_loadxls";
  // The MIME kind decides only when no extension rule matched. The XML suffix is tested last, so
  // that a more specific kind is picked first, and what is left gets the generic icon, which is
  // the same for both icon kinds.
  if (!mime.empty()) {
    if (StartsWith(mime, C::imageMimeType())) return list ? "m_ftimg" : "m_loadimg";
    if (StartsWith(mime, C::textMimeType())) return list ? "m_fttxt" : "m_loadtxt";
    if (EndsWith(mime, C::powerPointMimeType())) return list ? "m_ftptt" : "m_loadptt";
    if (EndsWith(mime, C::excelMimeType())) return list ? "m_ftxls" : "m_loadxls";
    if (mime == C::wordMimeType()) return list ? "m_ftdoc" : "m_loaddoc";
    if (EndsWith(mime, C::xmlMimeType())) return list ? "m_fttxt" : "m_loadtxt";
  }
  return "m_ftgen";
}

Ref<mira::platform::Image> MiraFileInfoUtils::imageForFileWithName(const std::string& name, int iconType) {
  const std::string image = imageNameForFileWithName(name, iconType);
  if (image.empty()) return nullptr;
  return UIImage_BuildingBlocks::imageNamed(image);
}
