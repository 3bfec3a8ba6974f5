// Local files behind "file://" URLs: URL to path and back, MIME types by extension, folder
// listings, parent folders, unique file creation and removal.
#pragma once

#include <string_view>

#include "zq/Stream.h"

namespace zqio {

// The path of a "file://" URL with its percent escapes decoded ('+' stays '+'); null for any other
// URL, and for one whose path would hold a NUL byte.
zq::String fileURLToPath(const zq::String& url);
// "file://" followed by the path escaped with `zq::urlEncode`.
zq::String pathToFileURL(std::string_view path);

// By the extension after the last '.' of the path, lower-cased in A-Z; "application/octet-stream"
// when unknown.
vqt::String mimeTypeForPath(std::string_view path);
inline vqt::String mimeTypeForPath(const zq::String& path) { return mimeTypeForPath(path.view()); }

// Whether the URL's path names an existing folder (links followed).
bool isFolderURL(const zq::String& url);

// One line per entry: name, space, MIME type ("application/x-folder" for folders), line feed.
// "." and ".." (and names beginning with two dots) are left out, and so are names holding a line
// feed. Empty for a folder that cannot be opened; null for a URL that is not a file URL.
zq::String listFolder(const zq::String& url);

// Creates each missing folder above the last '/' of the path, outermost first.
void makeParentFolders(std::string_view path);

// Creates an empty file under the base URL's path, then "-1", "-2", ... before the suffix until a
// name is free. The listener gets `finished` with the creator, whose "URL" is the new file's URL,
// or "E_IO_UNSUPPORTED_URL"/"E_IO_CANNOT_OPEN" and `finished` with the owner.
class UniqueFileCreator final : public zq::Unknown {
 public:
  static void create(zq::Unknown* owner, const zq::String& baseURL, const zq::String& suffix,
                     PartitionListener* listener);
  // "URL": the created file's URL as a C string; none before a file exists or for any other name.
  void* getOptionalInterface(const char* name) override;

 private:
  UniqueFileCreator() = default;
  zq::String url_;
};

// Removes the file; "E_IO_CANNOT_REMOVE <errno>" on failure. `finished` with the owner follows.
void removeFile(zq::Unknown* owner, const zq::String& url, PartitionListener* listener);

}  // namespace zqio
