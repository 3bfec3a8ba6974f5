/*
 * Builds a private folder tree for extracted files, one level each for user, process and document,
 * as in /tmp/mira-extracted-501/1234/doc7/. Paths are recomputed from the root, the process id and
 * the document id, so the root set by setRoot must stay the same between making a folder and
 * removing it. The process level lets a later run tell which leftovers belong to processes that
 * have ended.
 */
#include "talvoreader/QorExtractionFolder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace talvoreader::extraction {

namespace fs = std::filesystem;

namespace {

std::mutex gLock;
// Guarded by gLock; empty means the per-user default under the temporary directory.
std::string gRoot;

// A folder that exists as a real folder (no symbolic link) of this user, made when missing.
bool ownFolder(const std::string& path) {
  // An existing entry passes here only to be judged by lstat, which sees a symbolic link as a
  // link, so S_ISDIR refuses it.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

bool plainName(const std::string& name) {
  // A NUL would cut the path short at c_str(), giving a different name from the one checked.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

std::string processFolderName(long pid) { return std::to_string(pid); }

}  // namespace

std::string root() {
  std::lock_guard<std::mutex> g(gLock);
  if (!gRoot.empty()) return gRoot;
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return (tmp / ("mira-extracted-" + std::to_string(::geteuid()))).string();
}

void setRoot(std::string folder) {
  std::lock_guard<std::mutex> g(gLock);
  gRoot = std::move(folder);
}

std::string documentFolder(uint32_t docID, bool create) {
  const std::string base = root();
  const std::string process = (fs::path(base) / processFolderName(::getpid())).string();
  const std::string folder = (fs::path(process) / ("doc" + std::to_string(docID))).string();
  // mkdir makes one level at a time, so parents come first; a failure returns an empty string,
  // which createExclusiveFile answers with kFailed.
  if (create && !(ownFolder(base) && ownFolder(process) && ownFolder(folder))) return {};
  return folder + "/";
}

void removeDocumentFolder(uint32_t docID) {
  std::string folder = documentFolder(docID, false);
  folder.pop_back();
  std::error_code ec;
  fs::remove_all(folder, ec);
}

size_t removeStaleFolders() {
  const std::string base = root();
  struct stat st {};
  if (::lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return 0;
  size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    char* stop = nullptr;
    const long pid = std::strtol(name.c_str(), &stop, 10);
    // The whole name must be a positive number: "12ab" stops at 'a' and is skipped.
    if (name.empty() || *stop != '\0' || pid <= 0) continue;
    if (pid == ::getpid()) continue;
    // A process that still runs (or that is not ours to ask) keeps its folder.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) continue;
    // A separate code, so that one folder that cannot be removed does not end the loop through ec.
    std::error_code rc;
    if (fs::remove_all(it->path(), rc) > 0 && !rc) ++removed;
  }
  return removed;
}

int createExclusiveFile(const std::string& folder, const std::string& name, CreateResult* result) {
  CreateResult r = CreateResult::kFailed;
  int fd = -1;
  if (!folder.empty() && plainName(name)) {
    const std::string path = (fs::path(folder) / name).string();
    // O_EXCL makes the check and the creation one step, so an existing file is reported as kExists
    // and left untouched; the caller owns the descriptor.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    r = fd >= 0 ? CreateResult::kCreated : errno == EEXIST ? CreateResult::kExists : CreateResult::kFailed;
  }
  if (result) *result = r;
  return fd;
}

}  // namespace talvoreader::extraction
