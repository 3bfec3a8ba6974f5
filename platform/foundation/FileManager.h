// Files and folders: the standard folders, existence and attributes, copy, move, removal, listings
// and extended attributes. Failures answer false (or nullopt) and fill an Error in the POSIX domain
// with the errno as its code. File protection is kept as the extended attribute
// "user.mira.protection" only; nothing is encrypted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace mira::platform {

enum class FileType { Regular, Directory, SymbolicLink, Other };

struct FileAttributes {
  FileType type = FileType::Other;
  uint64_t size = 0;
  Date modificationDate;
  uint32_t posixPermissions = 0;
  std::string protection;  // empty when none was set
};

class FileManager {
 public:
  static constexpr const char* kErrorDomain = "NSPOSIXErrorDomain";
  static constexpr const char* kProtectionComplete = "NSFileProtectionComplete";

  // $MIRA_DOCUMENTS_DIR, else applicationSupportDirectory()/Documents (never the person's ~/Documents).
  static std::string documentsDirectory();
  // Documents + "Inbox": where files handed in from outside arrive.
  static std::string inboxDirectory();
  // $XDG_CACHE_HOME/mira, else $HOME/.cache/mira.
  static std::string cachesDirectory();
  // $XDG_DATA_HOME/mira, else $HOME/.local/share/mira.
  static std::string applicationSupportDirectory();
  // $TMPDIR, else /tmp (no trailing slash).
  static std::string temporaryDirectory();
  // The path lies inside the temporary directory (by whole components) and inside none of the
  // application's own folders above, which the environment may place under it: a transient copy,
  // not a document of the library.
  static bool isTransientPath(const std::string& path);

  static bool fileExists(const std::string& path, bool* isDirectory = nullptr);
  // Of the item itself (a symbolic link is not followed).
  static std::optional<FileAttributes> attributesOfItem(const std::string& path, Error* error = nullptr);
  static bool setPosixPermissions(const std::string& path, uint32_t mode, Error* error = nullptr);
  static bool setProtection(const std::string& path, const std::string& protectionClass, Error* error = nullptr);

  static bool createDirectory(const std::string& path, bool withIntermediateDirectories, Error* error = nullptr);
  // Removes a file, or a folder with everything in it.
  static bool removeItem(const std::string& path, Error* error = nullptr);
  // Copies a file or a folder tree; fails when `to` exists.
  static bool copyItem(const std::string& from, const std::string& to, Error* error = nullptr);
  // Moves an item; fails when `to` exists and leaves both in place (a plain rename would replace it).
  static bool moveItem(const std::string& from, const std::string& to, Error* error = nullptr);

  // The names in a folder in the order the file system lists them ("." and ".." left out).
  static std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path, Error* error = nullptr);
  // The same, sorted by name (byte order); empty for a missing folder.
  static std::vector<std::string> sortedContentsOfDirectory(const std::string& path);
  // Every item below `path`, as paths relative to it, sorted, parents before their children.
  static std::vector<std::string> subpathsOfDirectory(const std::string& path);

  // Extended attributes in the "user." namespace: `name` gets the prefix when it lacks it.
  static bool setExtendedAttribute(const std::string& path, const std::string& name, const Data& value,
                                   Error* error = nullptr);
  static std::optional<Data> extendedAttribute(const std::string& path, const std::string& name);
  // With `followLinks` NO a symbolic link's own attribute is meant, never its target's.
  static bool removeExtendedAttribute(const std::string& path, const std::string& name, Error* error = nullptr,
                                      bool followLinks = true);

  // The first free path for `name` in `folder`: name, then "stem(1).ext", "stem(2).ext", ...
  static std::string availablePath(const std::string& folder, const std::string& name);
};

}  // namespace mira::platform
