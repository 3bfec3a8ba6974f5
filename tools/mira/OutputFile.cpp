#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mira {
namespace {

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Read-only for this user: the owner's write bit when the file is ours (root included, which the
// access check would let through), the access check otherwise.
bool ReadOnly(const std::string& path, const struct stat& st) {
  if (st.st_uid == ::geteuid()) return (st.st_mode & S_IWUSR) == 0;
  return ::access(path.c_str(), W_OK) != 0;
}

}  // namespace

bool OutputMayBeReplaced(const std::string& path, bool force, std::string& why) {
  const std::string folder = FolderOf(path);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = path + ": the folder " + folder + " does not exist";
    return false;
  }
  const uid_t folder_owner = st.st_uid;
  if (::stat(path.c_str(), &st) != 0) return true;  // a new file
  if (S_ISDIR(st.st_mode)) {
    why = path + ": is a folder";
    return false;
  }
  if (!ReadOnly(path, st)) return true;
  if (!force) {
    why = path + ": the output file is read-only (give --force to replace it)";
    return false;
  }
  if (folder_owner != ::geteuid()) {
    why = path + ": the output file is read-only and its folder is not yours";
    return false;
  }
  return true;
}

std::string WriteThroughTemporary(const std::string& path,
                                  const std::function<std::string(const std::string&)>& write) {
  std::string temp = path + ".writing-" + std::to_string(::getpid()) + "-XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  std::string err = write(temp);
  if (err.empty()) {
    // Readable as a new file would be (mkstemp makes it private). The mask is read once: reading it
    // sets it, which pages written side by side must not race on.
    static const mode_t mask = [] {
      const mode_t m = ::umask(0);
      ::umask(m);
      return m;
    }();
    ::chmod(temp.c_str(), 0666 & ~mask);
    if (::rename(temp.c_str(), path.c_str()) != 0) err = std::strerror(errno);
  }
  if (!err.empty()) ::unlink(temp.c_str());
  return err;
}

}  // namespace mira
