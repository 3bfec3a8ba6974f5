/*
 * Does the app's file work: it locates the folders, lists their entries, moves handed-over
 * documents in, protects them, and remembers a reading position and a thumbnail for each. Listings
 * go through visibleItemsInPath, which filters and can retry. The position is an extended
 * attribute of the document, while a thumbnail is a separate file whose place is computed from the
 * document's path, so moves and copies have to take it along. shared() gives the instance to use,
 * a registered one first; that pointer and the listing hooks are process-wide state.
 */
#include "reader_ios_src/FileOpenUtils.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "BuildingBlocks/iOS/Categories/NSData+VQBase64.h"
#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "BuildingBlocks/iOS/MiraLibraryHooks.h"
#include "platform/foundation/ConsistencyFailure.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NameHash.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/SafeFiles.h"
#include "platform/foundation/Thread.h"
#include "platform/uikit/Accessibility.h"
#include "reader_ios_src/MiraSafeFileOperations.h"
#include "strings/PVString.h"
#include "talvoreader/QorApp.h"
#include "talvoreader/QorPrefs.h"

BB_DEFINE_CONSTANTS_CLASS(FileOpenUtilsConstants)
#define BB_CONSTANTS_CLASS FileOpenUtilsConstants
FILEOPENUTILSCONSTANTS_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {

using mira::platform::Data;
using mira::platform::FileManager;
using mira::platform::URL;
using Paths = NSString_NSPathUtilities_BuildingBlocks;
using talvoreader::QorLastViewedPosition;

// Linux lets ordinary processes keep their own extended attributes in the "user." namespace, hence
// the prefix.
constexpr const char* kPositionAttribute = "user.lastViewedPosition";
// The fields take 4 + 4 + 4 + 8 + 4 + 4 bytes, as RecordBytes lays them out. Base64 turns 28 bytes
// into 40 characters, and a second pass turns those into 56.
constexpr size_t kRecordSize = 28;
// The stored text is 56 bytes; anything longer is not ours.
constexpr size_t kMaximumAttributeSize = 64;
// Both recursive walks stop at this depth, which bounds the stack however deep the tree is.
constexpr int kMaximumDepth = 256;
constexpr unsigned kListingAttempts = 3;
constexpr unsigned kListingPauseMicroseconds = 100000;

std::atomic<FileOpenUtils*> gRegistered{nullptr};

std::mutex& hooksLock() {
  // Allocated and not freed, so the lock outlasts static destruction and a late caller can still
  // take it.
  static auto* m = new std::mutex;
  return *m;
}
FileOpenUtils::ListingHooks& listingHooks() {
  static auto* h = new FileOpenUtils::ListingHooks;
  return *h;
}

std::string Lowercased(std::string s) {
  // tolower is undefined for negative values other than EOF, so bytes above 0x7F must go in as
  // unsigned char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The extension of the last component, without its dot ("" for none or a leading dot only).
std::string PathExtension(const std::string& path) {
  // "a.tar.gz" gives "gz" and "name." gives "". Cutting at the last slash first keeps a dot in a
  // folder name out of it: "v1.2/readme" has no extension.
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string LastComponent(const std::string& path) {
  // Trailing slashes are dropped, so "/a/b/" gives "b"; the root "/" gives "".
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// lstat does not follow links, so a link to a folder is not a real folder. The recursive walks and
// the thumbnail writes depend on that.
bool IsRealDirectory(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A link counts as an item even when its target is gone, so a dangling one is still found and can
// be removed.
bool ItemExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

void PutLE(uint8_t* at, const void* value, size_t size) {
  // The record is little-endian on every machine.
  const auto* bytes = static_cast<const uint8_t*>(value);
  for (size_t i = 0; i < size; ++i) at[i] = bytes[std::endian::native == std::endian::little ? i : size - 1 - i];
}
void GetLE(const uint8_t* at, void* value, size_t size) {
  auto* bytes = static_cast<uint8_t*>(value);
  for (size_t i = 0; i < size; ++i) bytes[std::endian::native == std::endian::little ? i : size - 1 - i] = at[i];
}

// The fields are copied one by one to fixed offsets, so padding in the struct does not reach the
// stored form. Changing an offset would misread positions already stored on documents.
std::array<uint8_t, kRecordSize> RecordBytes(const QorLastViewedPosition& p) {
  std::array<uint8_t, kRecordSize> b{};
  PutLE(&b[0], &p.page, 4);
  PutLE(&b[4], &p.scrollOffset.x, 4);
  PutLE(&b[8], &p.scrollOffset.y, 4);
  PutLE(&b[12], &p.zoom, 8);
  PutLE(&b[20], &p.reflowScale, 4);
  PutLE(&b[24], &p.viewMode, 4);
  return b;
}

bool NightModeOn() {
  // The registered app's own state wins; the preference serves when no app is registered.
  if (talvoreader::QorApp* app = talvoreader::QorApp::GetIfRegistered()) return app->getNightMode();
  return talvoreader::QorPrefs::shared().get_nightMode();
}

void LogError(const char* what, const std::string& path, const mira::platform::Error& error) {
  std::fprintf(stderr, "mira: %s %s: %s\n", what, path.c_str(), error.localizedDescription().c_str());
}

}  // namespace

// --- the instance ---

FileOpenUtils* FileOpenUtils::shared() {
  // The default instance is built once, on first need, and not deleted. The hook installed with it
  // calls shared() again when it runs, so it reaches an instance registered later.
  if (FileOpenUtils* registered = gRegistered.load(std::memory_order_acquire)) return registered;
  static FileOpenUtils* const instance = [] {
    MiraLibraryHooks::setDeleteTempDirectoryForFlattenedCopies(
        [] { FileOpenUtils::shared()->deleteTempDirectoryForFlattenedCopies(); });
    return new FileOpenUtils;
  }();
  return instance;
}

// The pointer is not owned: the caller must keep the instance alive while it is registered. Null
// brings back the default instance.
void FileOpenUtils::setShared(FileOpenUtils* utils) { gRegistered.store(utils, std::memory_order_release); }

void FileOpenUtils::setListingHooks(ListingHooks hooks) {
  std::lock_guard<std::mutex> g(hooksLock());
  listingHooks() = std::move(hooks);
}

// --- folders and names ---

std::string FileOpenUtils::pathToInboxFolder() {
  // Standardized, because pathIsReserved and DirectlyIn compare paths as plain strings.
  return Paths::stringByStandardizingPath(Paths::stringByAppendingPathComponent(BBDocumentsDirectoryPath(), "Inbox"));
}

std::string FileOpenUtils::pathToLogsFolder() {
  return Paths::stringByStandardizingPath(Paths::stringByAppendingPathComponent(BBDocumentsDirectoryPath(), "Logs"));
}

std::string FileOpenUtils::pathToClipboardTransportFolder() {
  const std::string path = Paths::stringByStandardizingPath(
      Paths::stringByAppendingPathComponent(FileManager::temporaryDirectory(), "ClipboardTransport"));
  // The folder is requested on each call, so even the test in pathInClipboardTransportFolder
  // creates it.
  FileManager::createDirectory(path, true);
  return path;
}

namespace {
bool DirectlyIn(const std::string& path, const std::string& folder) {
  // Direct children match and deeper items do not: "Inbox/a.pdf" is in the Inbox,
  // "Inbox/sub/a.pdf" is not.
  return Paths::stringByDeletingLastPathComponent(Paths::stringByStandardizingPath(path)) == folder;
}
}  // namespace

bool FileOpenUtils::pathInDocumentsFolder(const std::string& path) { return DirectlyIn(path, BBDocumentsDirectoryPath()); }
bool FileOpenUtils::pathInInboxFolder(const std::string& path) { return DirectlyIn(path, pathToInboxFolder()); }
bool FileOpenUtils::pathInClipboardTransportFolder(const std::string& path) {
  return DirectlyIn(path, pathToClipboardTransportFolder());
}

bool FileOpenUtils::pathIsReserved(const std::string& path) { return path == pathToInboxFolder(); }

std::string FileOpenUtils::displayNameForPath(const std::string& folderPath) {
  if (folderPath == BBDocumentsDirectoryPath()) return PVString::IDS_DOCUMENTS_FOLDER_NAME();
  return LastComponent(folderPath);
}

std::string FileOpenUtils::tempDirectoryWithLastPathComponent(const std::string& name) {
  const std::string path = Paths::stringByAppendingPathComponent(FileManager::temporaryDirectory(), name);
  if (!pathExists(path)) FileManager::createDirectory(path, true);
  return path;
}

std::string FileOpenUtils::tempDirectoryForFlattenedCopies() {
  return tempDirectoryWithLastPathComponent(FileOpenUtilsConstants::tempDirForFlattening());
}

void FileOpenUtils::deleteTempDirectoryForFlattenedCopies() {
  // The path is put together here because tempDirectoryForFlattenedCopies would first create a
  // missing folder, just to have it removed.
  const std::string path =
      Paths::stringByAppendingPathComponent(FileManager::temporaryDirectory(), FileOpenUtilsConstants::tempDirForFlattening());
  if (ItemExists(path)) FileManager::removeItem(path);
}

// --- tests ---

bool FileOpenUtils::isPDFFile(const std::string& path) {
  return Lowercased(PathExtension(path)) == FileOpenUtilsConstants::pdfExtension();
}

bool FileOpenUtils::filenameHasValidCharacters(const std::optional<std::string>& name) {
  // A missing or empty name passes, so a caller that needs a name has to test for that itself.
  if (!name || name->empty()) return true;
  // A name stays one visible entry of its own folder: no path step, no hidden name, no control
  // character, and no more than a file system takes.
  if (name->size() > 255 || (*name)[0] == '.') return false;
  for (size_t i = 0; i < name->size(); ++i) {
    const auto c = static_cast<unsigned char>((*name)[i]);
    if (c == '/' || c < 0x20 || c == 0x7F) return false;
    // UTF-8 writes the control characters U+0080 to U+009F as C2 80 to C2 9F. C2 followed by A0 or
    // more is another kind of character and passes.
    if (c == 0xC2 && i + 1 < name->size()) {
      const auto next = static_cast<unsigned char>((*name)[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return false;
    }
  }
  return true;
}

bool FileOpenUtils::pathIsValidLength(const std::string& path) {
  // UTF-16 code units: a four-byte sequence is a surrogate pair, every other character one unit.
  size_t units = 0;
  for (const char c : path) {
    const auto b = static_cast<unsigned char>(c);
    // "é" has two bytes and the second is skipped here, which leaves one unit. An emoji of four
    // bytes starts with F0 or above and counts as two.
    if ((b & 0xC0) == 0x80) continue;
    units += b >= 0xF0 ? 2 : 1;
  }
  return units <= 1024;
}

bool FileOpenUtils::pathExists(const std::string& path) { return FileManager::fileExists(path); }

bool FileOpenUtils::pathIsDirectory(const std::string& path) {
  bool isDirectory = false;
  return FileManager::fileExists(path, &isDirectory) && isDirectory;
}

bool FileOpenUtils::fileIsVisible(const std::string& path) {
  // Every component is tested, so a full path below a hidden folder is not visible. A caller that
  // cares just about the entry passes its bare name.
  for (const std::string& component : Paths::pathComponents(path)) {
    if (!component.empty() && component[0] == '.') return false;
  }
  return true;
}

std::optional<mira::platform::Date> FileOpenUtils::fileModifiedDateForPath(const std::string& path) {
  const auto attributes = FileManager::attributesOfItem(Paths::stringByStandardizingPath(path));
  if (!attributes) return std::nullopt;
  return attributes->modificationDate;
}

std::string FileOpenUtils::stringForFileSize(uint64_t bytes) { return mira::platform::stringFromByteCount(bytes); }

// --- listings ---

std::vector<std::string> FileOpenUtils::visibleItemsInPath(const std::string& folder,
                                                           const std::function<bool(const std::string&)>& test,
                                                           bool multipleAttempt) {
  // The hooks are copied under the lock and called after its release, so a hook may itself call
  // setListingHooks without a deadlock, and a pause does not hold the lock.
  ListingHooks hooks;
  {
    std::lock_guard<std::mutex> g(hooksLock());
    hooks = listingHooks();
  }
  for (unsigned attempt = 1;; ++attempt) {
    // Tested in each round: a folder that is missing, or vanishes during a pause, ends the wait at
    // once.
    if (!pathExists(folder)) return {};
    if (hooks.onListing) hooks.onListing(folder);
    // A listing that fails counts as empty and is therefore retried as well.
    const auto names = FileManager::contentsOfDirectory(folder).value_or(std::vector<std::string>{});
    if (!names.empty()) {
      std::vector<std::string> out;
      for (const auto& name : names) {
        // Only the entry's own name can hide it: the library itself may lie below a hidden folder
        // (~/.local/share/...), and every entry there is still shown.
        const std::string path = Paths::stringByAppendingPathComponent(folder, name);
        if ((!test || test(path)) && fileIsVisible(name)) out.push_back(path);
      }
      // Retries concern the raw listing: if there are entries but none passes the filters, the
      // empty result is returned without a pause.
      return out;
    }
    if (!multipleAttempt || attempt >= kListingAttempts) return {};
    if (hooks.sleep) {
      hooks.sleep(kListingPauseMicroseconds);
    } else {
      ::usleep(kListingPauseMicroseconds);
    }
  }
}

// An empty folder blocks the calling thread for both pauses. The same holds for the three listings
// that follow.
std::vector<std::string> FileOpenUtils::itemsInPath(const std::string& folder) {
  return visibleItemsInPath(folder, nullptr, true);
}

std::vector<std::string> FileOpenUtils::filesInPath(const std::string& folder) {
  return visibleItemsInPath(folder, [this](const std::string& p) { return !pathIsDirectory(p); }, true);
}

std::vector<std::string> FileOpenUtils::pdfsInPath(const std::string& folder) {
  return visibleItemsInPath(
      folder, [this](const std::string& p) { return !pathIsDirectory(p) && Lowercased(PathExtension(p)) == "pdf"; }, true);
}

// Leaving the Inbox out here also keeps its files out of recursiveFilesInPath, unless the walk
// starts in the Inbox itself.
std::vector<std::string> FileOpenUtils::directoriesInPath(const std::string& folder) {
  const std::string inbox = pathToInboxFolder();
  return visibleItemsInPath(
      folder, [this, &inbox](const std::string& p) { return pathIsDirectory(p) && Paths::stringByStandardizingPath(p) != inbox; },
      true);
}

namespace {
void AddFiles(FileOpenUtils& utils, const std::string& folder, std::vector<std::vector<std::string>>& array, int depth) {
  // Adds one list per folder, empty ones included: the folder's own first, then its subfolders
  // depth first. At the depth limit a folder's files are still listed, but nothing below it.
  array.push_back(utils.filesInPath(folder));
  if (depth >= kMaximumDepth) return;
  for (const std::string& sub : utils.directoriesInPath(folder)) {
    // A link to a folder is not entered, since one that points back up would send the walk in
    // circles.
    if (IsRealDirectory(sub)) AddFiles(utils, sub, array, depth + 1);
  }
}

// Each level's folders in the locale's order of their names (a listing's own order is the file
// system's, which a person cannot follow).
void AddSubdirectories(FileOpenUtils& utils, const mira::platform::IndexedCollation& collation, const std::string& folder,
                       unsigned level, int depth, std::vector<std::pair<std::string, unsigned>>& out) {
  // A parent comes out before its children, and each child is one level deeper: from level 0,
  // folders A with B inside and C give A 1, B 2, C 1.
  out.emplace_back(folder, level);
  if (depth >= kMaximumDepth) return;
  const std::string inbox = utils.pathToInboxFolder();
  // Makes a single attempt, without pauses; otherwise each folder without entries in the tree
  // would cost the full wait.
  auto subfolders = utils.visibleItemsInPath(
      folder,
      [&](const std::string& p) { return IsRealDirectory(p) && Paths::stringByStandardizingPath(p) != inbox; }, false);
  std::sort(subfolders.begin(), subfolders.end(), [&](const std::string& a, const std::string& b) {
    return collation.compare(LastComponent(a), LastComponent(b)) < 0;
  });
  for (const std::string& sub : subfolders) AddSubdirectories(utils, collation, sub, level + 1, depth + 1, out);
}
}  // namespace

std::vector<std::vector<std::string>> FileOpenUtils::recursiveFilesInPath(const std::string& folder) {
  std::vector<std::vector<std::string>> array;
  addFilesInPath(folder, array);
  return array;
}

// Appends without clearing the array, so one array can gather several folders.
void FileOpenUtils::addFilesInPath(const std::string& folder, std::vector<std::vector<std::string>>& array) {
  AddFiles(*this, folder, array, 0);
}

std::vector<std::pair<std::string, unsigned>> FileOpenUtils::subdirectoriesInPathAtLevel(const std::string& folder,
                                                                                         unsigned level) {
  std::vector<std::pair<std::string, unsigned>> out;
  const mira::platform::IndexedCollation collation;
  AddSubdirectories(*this, collation, folder, level, 0, out);
  return out;
}

// --- names, moves and protection ---

URL FileOpenUtils::availableURLInDirectoryURL(const URL& folder, const std::string& fileName) {
  // The name is free when it is chosen, but nothing reserves it, so whoever creates the file must
  // be ready to find it taken.
  return URL::fileURLWithPath(FileManager::availablePath(folder.path(), fileName));
}

URL FileOpenUtils::availableURLInDocumentsForFileNamed(const std::string& fileName) {
  return availableURLInDirectoryURL(URL::fileURLWithPath(BBDocumentsDirectoryPath()), fileName);
}

URL FileOpenUtils::moveFileToDocuments(const URL& url) {
  // A URL that is not a direct child of the Inbox or the clipboard folder is returned unchanged.
  URL result = url;
  const std::string path = url.path();
  if (url.isFileURL() && (pathInInboxFolder(path) || pathInClipboardTransportFolder(path))) {
    // The name comes from another application: only its safe base name is used.
    const std::string name = mira::platform::SafeBaseName(LastComponent(path), "Document");
    const std::string documents = BBDocumentsDirectoryPath();
    if (!pathIsDirectory(documents)) FileManager::createDirectory(documents, true);
    mira::platform::Error error;
    bool moved = false;
    // A name taken between choosing it and the move is never replaced: the next one is tried.
    for (int attempt = 0; attempt < 1000 && !moved; ++attempt) {
      const std::string target = FileManager::availablePath(documents, name);
      if (MiraSafeFileOperations::moveItem(path, target, &error)) {
        moved = true;
        forceAppropriatePermissions(target);
        markFileEncryptedWhenDeviceLocked(target);
        result = URL::fileURLWithPath(target);
      } else if (error.code != EEXIST) {
        // Another name would not help against a full disk or a missing right, so just EEXIST leads
        // to a new attempt.
        break;
      }
    }
    // The file stays where it was handed over and opens from there.
    if (!moved) LogError("could not move into Documents", path, error);
  }
  const std::string inbox = pathToInboxFolder();
  // Runs on each call, whether or not a file was moved. rmdir refuses a folder with entries, so a
  // file that arrives after the listing is kept, and an Inbox that is a link is left alone.
  if (IsRealDirectory(inbox)) {
    const auto names = FileManager::contentsOfDirectory(inbox);
    if (names && names->empty()) ::rmdir(inbox.c_str());
  }
  return result;
}

void FileOpenUtils::forceAppropriatePermissions(const std::string& path) {
  struct stat st {};
  // lstat turns a link away, and O_NOFOLLOW does so again if one takes the path's place after this
  // test. O_NONBLOCK keeps the open from waiting when the path is a FIFO.
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    int flags = 0;
    // Linux refuses a mode change on an immutable file, so the flag is cleared before fchmod. On a
    // file system without these flags the first ioctl fails and the mode is set directly.
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    // Only the owner reads a person's documents on a shared machine.
    ::fchmod(fd, S_ISDIR(st.st_mode) ? 0700 : 0600);
    ::close(fd);
  }
}

void FileOpenUtils::markFileEncryptedWhenDeviceLocked(const std::string& path) {
  const auto attributes = FileManager::attributesOfItem(path);
  if (!attributes || attributes->type != mira::platform::FileType::Regular) return;
  // A file that already has the protection is not written again, which saves work when
  // markAllDocsEncryptedWhenDeviceLocked goes through the whole library.
  if (attributes->protection == FileManager::kProtectionComplete) return;
  FileManager::setProtection(path, FileManager::kProtectionComplete);
}

void FileOpenUtils::markAllDocsEncryptedWhenDeviceLocked() {
  const std::string documents = BBDocumentsDirectoryPath();
  MiraSafeFileOperations::removeTemporaryLeftovers(documents);
  for (const std::string& sub : FileManager::subpathsOfDirectory(documents)) {
    // A temporary name that is still there after the cleanup is passed over.
    if (MiraSafeFileOperations::isTemporaryName(LastComponent(sub))) continue;
    markFileEncryptedWhenDeviceLocked(documents + "/" + sub);
  }
}

// --- last viewed position ---

std::string FileOpenUtils::encodeLastViewedPosition(const QorLastViewedPosition& position) {
  // Base64 is applied twice and decodeLastViewedPosition undoes both passes, so the two methods
  // have to change together or stored positions are lost.
  const auto record = RecordBytes(position);
  const std::string inner = NSData_VQBase64::base64Encoding(record);
  return NSData_VQBase64::base64Encoding(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(inner.data()), inner.size()));
}

std::optional<QorLastViewedPosition> FileOpenUtils::decodeLastViewedPosition(std::span<const uint8_t> stored) {
  if (stored.empty() || stored.size() > kMaximumAttributeSize) return std::nullopt;
  const std::vector<uint8_t> innerText =
      NSData_VQBase64::decode(std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()));
  if (innerText.empty()) return std::nullopt;
  const std::vector<uint8_t> record =
      NSData_VQBase64::decode(std::string_view(reinterpret_cast<const char*>(innerText.data()), innerText.size()));
  if (record.empty()) return std::nullopt;
  // Starting from the defaults lets a shorter record keep them for the fields it lacks: 20 bytes
  // set the page, offsets and zoom, and leave reflowScale and viewMode alone. A longer record is
  // cut at 28 bytes; 64 stored characters can hold up to 36.
  std::array<uint8_t, kRecordSize> bytes = RecordBytes(QorLastViewedPosition{});
  std::copy_n(record.begin(), std::min(record.size(), kRecordSize), bytes.begin());
  QorLastViewedPosition p;
  GetLE(&bytes[0], &p.page, 4);
  GetLE(&bytes[4], &p.scrollOffset.x, 4);
  GetLE(&bytes[8], &p.scrollOffset.y, 4);
  GetLE(&bytes[12], &p.zoom, 8);
  GetLE(&bytes[20], &p.reflowScale, 4);
  GetLE(&bytes[24], &p.viewMode, 4);
  return p;
}

void FileOpenUtils::setLastViewedPosition(const QorLastViewedPosition& position, const std::string& path) {
  if (!pathExists(path)) return;
  // The flags value 0 creates the attribute or replaces it. Where it cannot be stored, the next
  // read finds no new value.
  const std::string text = encodeLastViewedPosition(position);
  ::setxattr(path.c_str(), kPositionAttribute, text.data(), text.size(), 0);
}

namespace {
// The stored bytes, at most the largest size we accept; nullopt when there are none.
std::optional<std::vector<uint8_t>> StoredPosition(const std::string& path) {
  std::vector<uint8_t> buf(kMaximumAttributeSize);
  // A value of more than 64 bytes makes getxattr fail with ERANGE, so it counts as none, like a
  // missing attribute or an empty one.
  const ssize_t n = ::getxattr(path.c_str(), kPositionAttribute, buf.data(), buf.size());
  if (n < 1) return std::nullopt;
  buf.resize(static_cast<size_t>(n));
  return buf;
}
}  // namespace

QorLastViewedPosition FileOpenUtils::lastViewedPositionForFile(const std::string& path) {
  const QorLastViewedPosition none;
  if (!pathExists(path)) return none;
  const auto stored = StoredPosition(path);
  if (!stored) return none;
  auto position = decodeLastViewedPosition(*stored);
  if (!position) return none;
  // With VoiceOver running the result has view mode 2. Starting from a fresh position drops the
  // scroll offset and scales kept for the other mode, and just the page is carried over. The
  // stored attribute is not changed.
  if (mira::ui::UIAccessibilityIsVoiceOverRunning() && position->viewMode != 2) {
    const int32_t page = position->page;
    position = QorLastViewedPosition{};
    position->page = page;
    position->viewMode = 2;
  }
  return *position;
}

void FileOpenUtils::setLastViewedPage(unsigned page, const std::string& path) {
  if (!pathExists(path)) return;
  QorLastViewedPosition next;
  next.page = static_cast<int32_t>(page);
  if (StoredPosition(path)) {
    const QorLastViewedPosition current = lastViewedPositionForFile(path);
    // On the same page the stored position stays whole, since writing would reset its scroll
    // offset and zoom. A file with nothing stored does not reach this test and gets a record even
    // for the default page.
    if (current.page == next.page) return;
    // The view mode carries over to another page; the old page's offset and scales return to their
    // defaults.
    next.viewMode = current.viewMode;
  }
  setLastViewedPosition(next, path);
}

// --- thumbnails ---

namespace {
// Whether `folder` is one of the application's own folders or below one: the library, its
// support and cache folders. A person's own folders hold only what the person put there.
bool InApplicationFolders(const std::string& folder) {
  std::error_code ec;
  // weakly_canonical resolves links and ".." and accepts a tail that does not exist yet, so the
  // folder and the roots are compared in one form. If it fails, the folder counts as outside and
  // its thumbnails go to the cache.
  const std::filesystem::path at = std::filesystem::weakly_canonical(std::filesystem::absolute(folder, ec), ec);
  if (ec) return false;
  for (const std::string& root : {FileManager::documentsDirectory(), FileManager::applicationSupportDirectory(),
                                  FileManager::cachesDirectory()}) {
    std::error_code rootError;
    const std::filesystem::path r = std::filesystem::weakly_canonical(std::filesystem::absolute(root, rootError), rootError);
    if (rootError || r.empty()) continue;
    // Paths are compared by component, so "/x/Documents2" is not below "/x/Documents", as a string
    // prefix would have it. A root that ends in a slash has an empty last component, which may
    // stay unmatched.
    auto [rootEnd, atEnd] = std::mismatch(r.begin(), r.end(), at.begin(), at.end());
    if (rootEnd == r.end() || (std::next(rootEnd) == r.end() && rootEnd->empty())) return true;
  }
  return false;
}

// The thumbnails of documents outside the application's folders (a file opened where it lies)
// live in the cache folder, one folder per document folder.
std::string CachedThumbnailFolder(const std::string& documentFolder) {
  std::error_code ec;
  // With the canonical path as the key, a folder reached through a link shares its thumbnails with
  // the folder itself.
  const std::string key = std::filesystem::weakly_canonical(std::filesystem::absolute(documentFolder, ec), ec).string();
  return Paths::stringByAppendingPathComponent(
      Paths::stringByAppendingPathComponent(FileManager::cachesDirectory(), "Thumbnails"), mira::platform::NameHashHex(key));
}
}  // namespace

// The thumbnail bears the document's full name, extension included, so "a.pdf" has a thumbnail
// "a.pdf" although savePngThumbail writes PNG data. deleteOrphanThumbnailFilesForDirectory relies
// on that name. Lookups pass false, so reading creates no folder.
std::string FileOpenUtils::thumbnailPathForDocumentPath(const std::string& path, bool createIntermediateDirectories) {
  const std::string documentFolder = Paths::stringByDeletingLastPathComponent(path);
  const std::string folder = InApplicationFolders(documentFolder)
                                 ? Paths::stringByAppendingPathComponent(documentFolder, thumbnailFolder())
                                 : CachedThumbnailFolder(documentFolder);
  if (createIntermediateDirectories && !pathExists(folder)) FileManager::createDirectory(folder, true);
  return Paths::stringByAppendingPathComponent(folder, LastComponent(path));
}

namespace {
// A thumbnail is written only into a real ".thumbnails" folder, never through a link to elsewhere.
bool InRealFolder(const std::string& thumbnailPath) {
  return IsRealDirectory(Paths::stringByDeletingLastPathComponent(thumbnailPath));
}
}  // namespace

// Meant for a thread other than the main one. In night mode nothing is written or announced, so an
// earlier thumbnail stays.
void FileOpenUtils::savePngThumbail(std::span<const uint8_t> png, const std::string& path) {
  if (mira::platform::Thread::isMainThread()) MIRA_CONSISTENCY_FAILURE();
  if (NightModeOn()) return;
  const std::string thumbnail = thumbnailPathForDocumentPath(path, true);
  if (InRealFolder(thumbnail) && MiraSafeFileOperations::writeFile(thumbnail, png, 0600)) {
    markFileEncryptedWhenDeviceLocked(thumbnail);
  }
  // The notification has to be sent from the main thread. It goes out even if the write failed, so
  // a receiver may find the earlier thumbnail or none.
  mira::platform::MainQueue::async([path] { FileOpenUtils::shared()->sendThumbnailUpdatedNotification(path); });
}

std::optional<Data> FileOpenUtils::pngThumnailForPath(const std::string& path) {
  const std::string thumbnail = thumbnailPathForDocumentPath(path, false);
  std::ifstream in(thumbnail, std::ios::binary);
  // A missing thumbnail gives nullopt, while an empty file gives empty data, which the caller has
  // to tell apart.
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Data(std::move(bytes));
}

void FileOpenUtils::removeThumbnailForPath(const std::string& path) {
  const std::string thumbnail = thumbnailPathForDocumentPath(path, false);
  if (ItemExists(thumbnail)) FileManager::removeItem(thumbnail);
}

void FileOpenUtils::moveThumbnailForPath(const std::string& oldPath, const std::string& newPath) {
  const std::string from = thumbnailPathForDocumentPath(oldPath, false);
  if (!ItemExists(from)) return;
  const std::string to = thumbnailPathForDocumentPath(newPath, true);
  // A thumbnail that cannot be moved is removed: its document has left the old path, so it would
  // stay behind as an orphan.
  if (!InRealFolder(to) || !MiraSafeFileOperations::moveItem(from, to)) FileManager::removeItem(from);
}

void FileOpenUtils::copyThumbnailForPath(const std::string& oldPath, const std::string& newPath) {
  const std::string from = thumbnailPathForDocumentPath(oldPath, false);
  if (!ItemExists(from)) return;
  const std::string to = thumbnailPathForDocumentPath(newPath, true);
  // Unlike a move, a failed copy leaves the source in place, since the original document still
  // uses it.
  if (InRealFolder(to)) MiraSafeFileOperations::copyItem(from, to);
}

bool FileOpenUtils::moveItemAndThumbnailAtPath(const std::string& from, const std::string& to,
                                               mira::platform::Error* error) {
  // The document goes first and decides the result. If its move fails, the thumbnail stays with
  // it; if just the thumbnail fails to follow, the call still returns true.
  if (!MiraSafeFileOperations::moveItem(from, to, error)) return false;
  moveThumbnailForPath(from, to);
  return true;
}

bool FileOpenUtils::copyItemAndThumbnailAtPath(const std::string& from, const std::string& to,
                                               mira::platform::Error* error) {
  if (!MiraSafeFileOperations::copyItem(from, to, error)) return false;
  copyThumbnailForPath(from, to);
  return true;
}

void FileOpenUtils::deleteOrphanThumbnailFilesForDirectory(const std::string& folder) {
  // Covers the thumbnail folder inside `folder`, not the ones in the cache. If a link stands in
  // its place, the method returns, so nothing behind the link is deleted.
  const std::string thumbnails = Paths::stringByAppendingPathComponent(folder, thumbnailFolder());
  if (!IsRealDirectory(thumbnails)) return;
  const auto names = FileManager::contentsOfDirectory(thumbnails);
  if (!names) return;
  for (const std::string& name : *names) {
    // A thumbnail being written is left to its writer.
    if (MiraSafeFileOperations::isTemporaryName(name)) continue;
    // The thumbnail "a.pdf" is kept while `folder` holds an item "a.pdf", and removed otherwise.
    if (!pathExists(Paths::stringByAppendingPathComponent(folder, name))) {
      FileManager::removeItem(Paths::stringByAppendingPathComponent(thumbnails, name));
    }
  }
}

void FileOpenUtils::sendThumbnailUpdatedNotification(const std::string& path) {
  if (!mira::platform::Thread::isMainThread()) MIRA_CONSISTENCY_FAILURE();
  // The value is the document's path, not the thumbnail's. The sender is null, so this entry is
  // what tells a receiver which row to refresh.
  mira::platform::Value::Dictionary info{{FileOpenUtilsConstants::thumbnailForFileBrowserUpdatedFilename(), path}};
  mira::platform::NotificationCenter::defaultCenter().postNotificationName(
      FileOpenUtilsConstants::notificationThumbnailForFileBrowserUpdated(), nullptr, mira::platform::Value(info));
}
