// The document library's work on the file system for local documents: the application's folders,
// name and path checks, folder listings, free names, moving handed-over files into Documents,
// permissions and lock-time protection, size texts, and the state kept with each document: the
// last viewed position (the extended attribute "user.lastViewedPosition") and the list thumbnail
// (a PNG of the document's name in the ".thumbnails" folder beside it, or in the cache folder for a
// document outside the application's folders).
//
// Every change goes through MiraSafeFileOperations: moves never replace, copies and thumbnails are
// written under hidden temporary names and renamed into place, so a killed process never leaves a
// truncated file where a document or thumbnail was.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "BuildingBlocks/iOS/OverridableConstants.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"
#include "talvoreader/QorLastViewedPosition.h"

#define FILEOPENUTILSCONSTANTS_CONSTANTS(X)                                  \
  X(notification, notificationThumbnailForFileBrowserUpdated)                \
  X(string, thumbnailForFileBrowserUpdatedFilename, "thumbnailForFileBrowserUpdatedFilename") \
  X(string, imageMimeType, "image")                                          \
  X(string, textMimeType, "text")                                            \
  X(string, wordMimeType, "application/msword")                              \
  X(string, powerPointMimeType, "powerpoint")                                \
  X(string, excelMimeType, "excel")                                          \
  X(string, xmlMimeType, "xml")                                              \
  X(string, pdfExtension, "pdf")                                             \
  X(string, docxExtension, "docx")                                           \
  X(string, pptxExtension, "pptx")                                           \
  X(string, xlsxExtension, "xlsx")                                           \
  X(string, pdfFileExtension, ".pdf")                                        \
  X(string, jpgExtension, "jpg")                                             \
  X(string, tempDirForFlattening, "flattening_temp_dir")

BB_DECLARE_CONSTANTS(FileOpenUtilsConstants, FILEOPENUTILSCONSTANTS_CONSTANTS);

class FileOpenUtils {
 public:
  FileOpenUtils() = default;
  virtual ~FileOpenUtils() = default;
  FileOpenUtils(const FileOpenUtils&) = delete;
  FileOpenUtils& operator=(const FileOpenUtils&) = delete;

  // The one instance, made on first use (never null); a test may register another in its place
  // (nullptr restores the one instance).
  static FileOpenUtils* shared();
  static void setShared(FileOpenUtils* utils);

  // --- folders and names ---
  std::string pathToInboxFolder();
  std::string pathToLogsFolder();
  // Created (with intermediate folders) on every request.
  std::string pathToClipboardTransportFolder();
  // Direct children only, after standardizing.
  bool pathInDocumentsFolder(const std::string& path);
  bool pathInInboxFolder(const std::string& path);
  bool pathInClipboardTransportFolder(const std::string& path);
  // Exactly the Inbox folder's path.
  bool pathIsReserved(const std::string& path);
  // "IDS_DOCUMENTS_FOLDER_NAME" for the Documents folder, else the last component.
  std::string displayNameForPath(const std::string& folderPath);
  std::string tempDirectoryWithLastPathComponent(const std::string& name);
  std::string tempDirectoryForFlattenedCopies();
  void deleteTempDirectoryForFlattenedCopies();

  // --- tests ---
  bool isPDFFile(const std::string& path);
  // No "/", control character or leading "." (so neither "." nor ".."), at most 255 bytes; a
  // missing or empty name has no character to refuse.
  bool filenameHasValidCharacters(const std::optional<std::string>& name);
  // At most 1024 UTF-16 code units.
  bool pathIsValidLength(const std::string& path);
  bool pathExists(const std::string& path);
  bool pathIsDirectory(const std::string& path);
  // No component begins with ".".
  bool fileIsVisible(const std::string& path);
  std::optional<mira::platform::Date> fileModifiedDateForPath(const std::string& path);
  std::string stringForFileSize(uint64_t bytes);

  // --- listings (full paths, in the file system's order) ---
  std::vector<std::string> visibleItemsInPath(const std::string& folder,
                                              const std::function<bool(const std::string&)>& test,
                                              bool multipleAttempt);
  std::vector<std::string> itemsInPath(const std::string& folder);
  std::vector<std::string> filesInPath(const std::string& folder);
  std::vector<std::string> pdfsInPath(const std::string& folder);
  // Visible folders other than the Inbox.
  std::vector<std::string> directoriesInPath(const std::string& folder);
  // The folder's files, then each subfolder's subtree in pre-order; links to folders are not followed.
  std::vector<std::vector<std::string>> recursiveFilesInPath(const std::string& folder);
  void addFilesInPath(const std::string& folder, std::vector<std::vector<std::string>>& array);
  // (folder, level) pairs in pre-order; links to folders are not followed.
  std::vector<std::pair<std::string, unsigned>> subdirectoriesInPathAtLevel(const std::string& folder, unsigned level);
  std::vector<std::pair<std::string, unsigned>> subdirectoriesInPath(const std::string& folder) {
    return subdirectoriesInPathAtLevel(folder, 0);
  }

  // --- names, moves and protection ---
  mira::platform::URL availableURLInDirectoryURL(const mira::platform::URL& folder, const std::string& fileName);
  mira::platform::URL availableURLInDocumentsForFileNamed(const std::string& fileName);
  // A file from the Inbox or ClipboardTransport goes to a free name in Documents (0600, protected);
  // any other URL, or one whose move fails, is answered as given. An empty Inbox is removed.
  mira::platform::URL moveFileToDocuments(const mira::platform::URL& url);
  // Owner read and write only, and not immutable.
  void forceAppropriatePermissions(const std::string& path);
  void markFileEncryptedWhenDeviceLocked(const std::string& path);
  // Every item below Documents (links not followed); hidden temporary leftovers older than a
  // minute are removed on the way.
  void markAllDocsEncryptedWhenDeviceLocked();

  // User bookmarks of local documents are not kept.
  void setUserBookmarksJSONString(const std::string&, const std::string&) {}
  std::optional<std::string> userBookmarksJSONStringForFile(const std::string&) { return std::nullopt; }

  // --- last viewed position ---
  virtual void setLastViewedPosition(const talvoreader::QorLastViewedPosition& position, const std::string& path);
  // The default record {0, (0, 0), 0, 0, 4} when none can be read.
  virtual talvoreader::QorLastViewedPosition lastViewedPositionForFile(const std::string& path);
  void setLastViewedPage(unsigned page, const std::string& path);
  // The 28 bytes and their stored text (Base64 of the Base64 text), and back (nullopt when malformed).
  static std::string encodeLastViewedPosition(const talvoreader::QorLastViewedPosition& position);
  static std::optional<talvoreader::QorLastViewedPosition> decodeLastViewedPosition(std::span<const uint8_t> stored);

  // --- thumbnails ---
  static std::string thumbnailFolder() { return ".thumbnails"; }
  std::string thumbnailPathForDocumentPath(const std::string& path, bool createIntermediateDirectories);
  // Not on the UI thread. Nothing in night mode; otherwise the notification follows on the UI thread.
  void savePngThumbail(std::span<const uint8_t> png, const std::string& path);
  std::optional<mira::platform::Data> pngThumnailForPath(const std::string& path);
  void removeThumbnailForPath(const std::string& path);
  void moveThumbnailForPath(const std::string& oldPath, const std::string& newPath);
  void copyThumbnailForPath(const std::string& oldPath, const std::string& newPath);
  bool moveItemAndThumbnailAtPath(const std::string& from, const std::string& to, mira::platform::Error* error);
  bool copyItemAndThumbnailAtPath(const std::string& from, const std::string& to, mira::platform::Error* error);
  void deleteOrphanThumbnailFilesForDirectory(const std::string& folder);
  // UI thread only.
  void sendThumbnailUpdatedNotification(const std::string& path);

  // For tests: a call at each listing of a folder, and the pause between listings (a real sleep
  // unless replaced).
  struct ListingHooks {
    std::function<void(const std::string& folder)> onListing;
    std::function<void(unsigned microseconds)> sleep;
  };
  static void setListingHooks(ListingHooks hooks);
};
