/*
 * Builds the paths of the local cloud store and reads and writes the two extended attributes kept
 * on its files. An asset id is checked and a name cleaned up, then each is appended to the root,
 * standardized and tested against the root before a path is handed out; a refusal at any of these
 * steps gives nullopt. The code keeps no state of its own: the attributes live on the files, and
 * folders are made only when a call asks for it or needs the automatic-upload folder. Attributes
 * are read and written only where a file, not a folder, is at the path.
 */
#include "Services/SVServices.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"
#include "Services/SVServicesAuthManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"

using Paths = NSString_NSPathUtilities_BuildingBlocks;

namespace {

using mira::platform::Data;
using mira::platform::Date;
using mira::platform::FileManager;

// Counted in bytes, not characters: 255 ASCII letters fit, but only 127 characters of two bytes
// each.
constexpr size_t kMaxComponentBytes = 255;
constexpr const char* kCloudModifiedDate = "cloudModifiedDate";
constexpr const char* kCloudName = "cloudName";

std::string Standardized(const std::string& path) { return Paths::stringByStandardizingPath(path); }

std::string AppendStandardized(const std::string& base, const std::string& component) {
  return Standardized(Paths::stringByAppendingPathComponent(base, component));
}

// Makes the folder, with its parents, when nothing is at the path; an error is ignored.
void CreateWhenMissing(const std::string& path) {
  if (!FileManager::fileExists(path)) FileManager::createDirectory(path, true);
}

bool FileExists(const std::string& path) {
  bool isDirectory = false;
  return FileManager::fileExists(path, &isDirectory) && !isDirectory;
}

// The length of the longest prefix of `text` of at most `limit` bytes that ends between characters.
size_t CutAtCharacter(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text.size();
  // text[end] is the first byte left out. While it is a continuation byte the cut would split a
  // character, so the cut moves back. With 254 ASCII bytes followed by a three-byte character, a
  // limit of 255 starts inside that character and the result is 254.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

bool IsValidUTF8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
    else return false;
    // The last continuation byte sits at i + n, so that index must exist; a sequence broken off by
    // the end of the text is refused before it is read.
    if (i + n >= text.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Indexed by the number of continuation bytes: the smallest code point that needs that many.
    // C0 80 decodes to 0, below 0x80, and is refused as overlong; E2 82 AC decodes to 0x20AC and
    // passes.
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// A path built under the cloud root from an id and a name: nullopt when it does not stay there.
std::optional<std::string> InCloudRoot(std::string path) {
  if (!SVServices::liesInCloudRoot(path)) return std::nullopt;
  return path;
}

}  // namespace

// An id is refused rather than altered, unlike a file name, because an altered id could name the
// folder of another asset.
bool SVServices::isSafeAssetID(const std::string& assetID) {
  return !assetID.empty() && assetID != "." && assetID != ".." && assetID.size() <= kMaxComponentBytes &&
         assetID.find('/') == std::string::npos && assetID.find('\0') == std::string::npos;
}

std::optional<std::string> SVServices::safeCloudFileName(const std::string& name) {
  // The cut can come first because each replacement swaps one byte for one byte and the length
  // stays within the limit. "a/b" becomes "a_b"; bytes from 0x80 up are left alone, which keeps
  // multi-byte characters whole.
  std::string out = name.substr(0, CutAtCharacter(name, kMaxComponentBytes));
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || u < 0x20 || u == 0x7F) c = '_';
  }
  if (out.empty() || out == "." || out == "..") return std::nullopt;
  return out;
}

// Standardizing first means that a path such as root/x/../../y is judged by where it leads, beside
// the root, and not by how it begins.
bool SVServices::liesInCloudRoot(const std::string& path) {
  return Paths::pathStartsWithPath(Standardized(path), pathToCobaltfenRootFolder());
}

std::string SVServices::pathToCobaltfenRootFolder() {
  return AppendStandardized(BBApplicationSupportDirectoryPath(), "Skelderhub");
}

std::string SVServices::pathToCobaltfenClass3Folder() {
  const std::string path = AppendStandardized(pathToCobaltfenRootFolder(), ".auto_upload");
  CreateWhenMissing(path);
  return path;
}

std::string SVServices::pathToCobaltfenOutboxFolder() {
  return AppendStandardized(FileManager::temporaryDirectory(), "Outbox");
}

std::optional<std::string> SVServices::cobaltFenFolderPathForAssetID(const std::string& assetID,
                                                                     bool createIntermediateDirectories) {
  if (!isSafeAssetID(assetID)) return std::nullopt;
  std::optional<std::string> path = InCloudRoot(AppendStandardized(pathToCobaltfenRootFolder(), assetID));
  if (path && createIntermediateDirectories) CreateWhenMissing(*path);
  return path;
}

std::optional<std::string> SVServices::cobaltFenFilePathForAssetID(const std::string& assetID,
                                                                   const std::string& filename,
                                                                   bool createIntermediateDirectories) {
  // Both checks come before the folder call, which may create a folder, so a refused name leaves
  // nothing new on disk.
  const std::optional<std::string> name = safeCloudFileName(filename);
  if (!name || !isSafeAssetID(assetID)) return std::nullopt;
  const std::optional<std::string> folder = cobaltFenFolderPathForAssetID(assetID, createIntermediateDirectories);
  if (!folder) return std::nullopt;
  return InCloudRoot(AppendStandardized(*folder, *name));
}

std::string SVServices::cobaltFenMetadataPlistForFolderPath(const std::string& folderPath) {
  return Paths::stringByAppendingPathComponent(folderPath, SVServicesConstants::cobaltFenMetadataPlist());
}

void SVServices::setCloudModifiedDate(const std::optional<Date>& date, const std::string& path) {
  if (!SVServicesAuthManager::shared().isSignedIn()) return;
  writeCloudModifiedDate(date, path);
}

void SVServices::writeCloudModifiedDate(const std::optional<Date>& date, const std::string& path) {
  if (!FileExists(path)) return;
  // The shortest text that reads back as the same double: whole seconds without a fraction.
  char text[64];
  // No date is written as 0 instead of removing the attribute, so a later read gives a date of 0
  // seconds and not nullopt.
  const double seconds = date ? date->timeIntervalSince1970() : 0.0;
  const auto written = std::to_chars(text, text + sizeof text, seconds);
  if (written.ec != std::errc()) return;
  FileManager::setExtendedAttribute(path, kCloudModifiedDate,
                                    Data(std::vector<uint8_t>(text, written.ptr)));
}

std::optional<Date> SVServices::cloudModifiedDateForFile(const std::string& path) {
  if (!FileExists(path)) return std::nullopt;
  const std::optional<Data> value = FileManager::extendedAttribute(path, kCloudModifiedDate);
  if (!value || value->length() < 1) return std::nullopt;
  const std::string text(value->bytes().begin(), value->bytes().end());
  // Leading white space skipped, the number read as far as it goes, no number at all as 0.
  size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  // from_chars accepts a leading minus but no leading plus, so the plus is stepped over here.
  if (at < text.size() && text[at] == '+') ++at;
  double seconds = 0;
  const auto parsed = std::from_chars(text.data() + at, text.data() + text.size(), seconds);
  // A number out of range, and "inf" or "nan", which from_chars does parse, all count as 0.
  // Trailing text is no error: "12abc" gives 12.
  if (parsed.ec != std::errc() || !std::isfinite(seconds)) seconds = 0;
  return Date(seconds);
}

// Passing no name leaves a stored name in place; removeCloudXAttrsForFile is what takes it away.
void SVServices::setCloudName(const std::optional<std::string>& name, const std::string& path) {
  if (!name || !FileExists(path)) return;
  FileManager::setExtendedAttribute(path, kCloudName, Data(std::vector<uint8_t>(name->begin(), name->end())));
}

std::optional<std::string> SVServices::cloudNameForFile(const std::string& path) {
  if (!FileExists(path)) return std::nullopt;
  const std::optional<Data> value = FileManager::extendedAttribute(path, kCloudName);
  if (!value || value->length() < 1) return std::nullopt;
  std::string name(value->bytes().begin(), value->bytes().end());
  if (!IsValidUTF8(name)) return std::nullopt;
  return name;
}

void SVServices::removeCloudXAttrsForFile(const std::string& path, bool followLinks) {
  FileManager::removeExtendedAttribute(path, kCloudName, nullptr, followLinks);
}
