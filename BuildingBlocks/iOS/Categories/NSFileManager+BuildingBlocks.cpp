/*
 * Answers a MIME type from a path's text alone, without touching the file, and a file's size from
 * its attributes. The type lookup lower-cases the path, cuts out the extension and asks the
 * platform's table before the built-in constants.
 */
#include "BuildingBlocks/iOS/Categories/NSFileManager+BuildingBlocks.h"

#include <sys/stat.h>

#include <cctype>

#include "platform/foundation/MimeTypes.h"

BB_DEFINE_CONSTANTS_CLASS(NSFileManagerConstants)
#define BB_CONSTANTS_CLASS NSFileManagerConstants
NSFILEMANAGER_CONSTANTS(BB_CONSTANT_DEFINITION)
#undef BB_CONSTANTS_CLASS

namespace {

// The text after the last dot of the last path component; empty when there is none.
std::string ExtensionOf(const std::string& path) {
  std::string last = path;
  while (!last.empty() && last.back() == '/') last.pop_back();
  // Directories are cut off before the dot is sought, so "/a.b/file" has no extension.
  if (const size_t slash = last.rfind('/'); slash != std::string::npos) last = last.substr(slash + 1);
  const size_t dot = last.rfind('.');
  // A leading dot marks a hidden name, not an extension: ".profile" gives none. "name." gives an
  // empty text too, so both end as nullopt.
  if (dot == std::string::npos || dot == 0) return {};
  return last.substr(dot + 1);
}

}  // namespace

std::optional<std::string> NSFileManager_BuildingBlocks::mimeTypeForPath(const std::string& path) {
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string ext = ExtensionOf(lower);
  if (ext.empty()) return std::nullopt;
  if (auto type = mira::platform::PreferredMIMETypeForExtension(ext)) return type;
  if (ext == NSFileManagerConstants::illustratorExtension()) return NSFileManagerConstants::illustratorMimeType();
  if (ext == NSFileManagerConstants::indesignExtension()) return NSFileManagerConstants::indesignMimeType();
  if (ext == NSFileManagerConstants::publisherExtension()) return NSFileManagerConstants::publisherMimeType();
  return std::nullopt;
}

uint64_t NSFileManager_BuildingBlocks::fileSizeForPath(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so the size is the target's. An empty file also answers 0, the
  // same as a failure.
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}
