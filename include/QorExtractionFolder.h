// Where the documents of this process keep the files the engine extracts for them (3D models handed
// to other applications): one folder per document, below one folder per process, below a root
// that belongs to the user. A document's folder is removed when the document goes; the folders of
// processes that no longer run are removed when the next application object starts.
#pragma once

#include <cstdint>
#include <string>

namespace talvoreader::extraction {

// The root (default: the temporary folder's "mira-extracted-" followed by the user id).
std::string root();
// For tests: another root; empty restores the default.
void setRoot(std::string folder);
// The folder of a document of this process, ending with a separator; created (mode 0700) when
// `create` is set. Empty when it cannot be made or the root is not a real folder of this user.
std::string documentFolder(uint32_t docID, bool create);
// Removes the document's folder with everything in it.
void removeDocumentFolder(uint32_t docID);
// Removes the folders of processes that no longer run; answers how many it removed.
size_t removeStaleFolders();

enum class CreateResult { kCreated, kExists, kFailed };
// Creates the file `name` (a plain name: no separator, not "." or "..") in `folder` for writing,
// exclusively and without following a symbolic link at that name. Answers the descriptor (-1 when
// not created) and why.
int createExclusiveFile(const std::string& folder, const std::string& name, CreateResult* result);

}  // namespace talvoreader::extraction
