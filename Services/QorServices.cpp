/*
 * Converts between full file paths and the shorter trimmed form, for files under the documents
 * directory and the application support directory. A documents path loses everything up to and
 * including that directory's name, while an application support path keeps the name as its first
 * component. That kept name is how the reverse conversion picks the base directory.
 */
#include "Services/QorServices.h"

#include "BuildingBlocks/iOS/Categories/NSString+BuildingBlocks.h"

namespace {
using Paths = NSString_NSPathUtilities_BuildingBlocks;

std::string LastComponent(const std::string& path) {
  const auto components = Paths::pathComponents(path);
  return components.empty() ? std::string() : components.back();
}
}  // namespace

std::string QorServices::documentsFilePathFromTrimmedPath(const std::string& trimmed) {
  return Paths::stringByStandardizingPath(Paths::stringByAppendingPathComponent(BBDocumentsDirectoryPath(), trimmed));
}

std::string QorServices::trimmedPathFromDocumentsFilePath(const std::string& path) {
  // With the directory named Documents, "/var/Documents/a/b" gives "/a/b": the leading slash
  // stays. A path of fewer than two components, or one without the name, comes back whole, only
  // standardized.
  if (Paths::pathComponents(path).size() < 2) return Paths::stringByStandardizingPath(path);
  const std::string name = LastComponent(BBDocumentsDirectoryPath());
  const size_t at = name.empty() ? std::string::npos : path.find(name);
  if (at == std::string::npos) return Paths::stringByStandardizingPath(path);
  return path.substr(at + name.size());
}

std::optional<std::string> QorServices::fullPathFromTrimmedPath(const std::string& trimmed) {
  const auto components = Paths::pathComponents(trimmed);
  if (components.empty()) return std::nullopt;
  std::string full;
  if (components.front() == LastComponent(BBApplicationSupportDirectoryPath())) {
    // The trimmed path already begins with the directory's name, so it replaces that last
    // component; appending would repeat it.
    full = Paths::stringByReplacingLastPathComponentWithComponent(BBApplicationSupportDirectoryPath(), trimmed);
  } else {
    full = documentsFilePathFromTrimmedPath(trimmed);
  }
  return Paths::stringByStandardizingPath(full);
}

std::string QorServices::trimmedPathFromFullPath(const std::string& path) {
  const std::string s = Paths::stringByStandardizingPath(path);
  const std::string t = trimmedPathFromDocumentsFilePath(s);
  // A difference means the documents name was found and cut; equality sends the path on to the
  // application support check.
  if (t != s) return t;
  if (Paths::pathComponents(s).size() < 2) return t;
  const std::string name = LastComponent(BBApplicationSupportDirectoryPath());
  const size_t at = name.empty() ? std::string::npos : s.rfind(name);
  if (at == std::string::npos) return t;
  return s.substr(at);
}
