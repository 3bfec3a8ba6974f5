#include "velloria/io/TemporaryFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace velloria::data_io {
namespace {

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string TemporaryFileTemplate(const std::string& target, const std::string& kind) {
  return target + "." + kind + "-" + std::to_string(::getpid()) + "-XXXXXX";
}

void RemoveStaleTemporaries(const std::string& target, const std::string& kind) {
  const std::string marker = "." + kind + "-";
  const std::string folder = DirectoryOf(target);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(dir)) {
    // NAME.KIND-PID-XXXXXX, NAME not empty.
    const std::string name = e->d_name;
    const size_t at = name.rfind(marker);
    if (at == std::string::npos || at == 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + at + marker.size(), &end, 10);
    if (pid <= 0 || *end != '-' || std::strlen(end) != 7) continue;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : stale) ::unlink((folder + "/" + name).c_str());
}

std::string FollowLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {  // as many as the system follows
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), to.data(), to.size());
    if (n <= 0 || static_cast<size_t>(n) >= to.size()) return current;
    to.resize(static_cast<size_t>(n));
    if (to[0] != '/') {
      const size_t slash = current.rfind('/');
      if (slash != std::string::npos) to = current.substr(0, slash + 1) + to;
    }
    current = to;
  }
  return current;
}

ReplacementFile::~ReplacementFile() {
  if (fd_ >= 0) ::close(fd_);
  if (named_ && !committed_ && !path_.empty()) ::unlink(path_.c_str());
}

int ReplacementFile::Create(const std::string& target, const std::string& kind) {
  target_ = FollowLinks(target);
  kind_ = kind;
  // Links that never end on a file: the last one would be replaced.
  if (struct stat st {}; ::lstat(target_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return ELOOP;
  RemoveStaleTemporaries(target_, kind_);
#ifdef O_TMPFILE
  // Unnamed, and opened again through the process's own view of its descriptors; without that
  // view (no /proc) it could not be linked in, and a named file is made instead.
  const int unnamed = ::open(DirectoryOf(target_).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
    if (::access(self.c_str(), W_OK) == 0) {
      fd_ = unnamed;
      path_ = self;
      named_ = false;
      return 0;
    }
    ::close(unnamed);
  }
#endif
  path_ = TemporaryFileTemplate(target_, kind_);
  fd_ = ::mkstemp(path_.data());
  if (fd_ < 0) {
    const int err = errno;
    path_.clear();
    return err;
  }
  return 0;
}

int ReplacementFile::FinishWriting() {
  if (finished_) return 0;
  finished_ = true;
  if (!named_) return 0;
  const int fd = fd_;
  fd_ = -1;
  return fd >= 0 && ::close(fd) != 0 ? errno : 0;
}

int ReplacementFile::Commit() {
  if (const int err = FinishWriting(); err != 0) return err;
  if (named_) {
    if (::rename(path_.c_str(), target_.c_str()) != 0) return errno;
    committed_ = true;
    return 0;
  }
  // A new target takes the file's first name at once.
  if (::linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) return Committed();
  if (errno != EEXIST) return errno;
  // A link cannot replace a file: the unnamed file gets a temporary's name beside the target,
  // which is then renamed over it. A writer killed between the two leaves that name (the
  // complete file), which the next write to the folder removes.
  std::string name;
  static thread_local std::mt19937 random{std::random_device{}()};
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  int err = EEXIST;
  for (int tries = 0; tries < 100 && err == EEXIST; ++tries) {
    name = TemporaryFileTemplate(target_, kind_);
    for (size_t i = name.size() - 6; i < name.size(); ++i) name[i] = kLetters[random() % (sizeof kLetters - 1)];
    err = ::linkat(AT_FDCWD, path_.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  }
  if (err != 0) return err;
  if (::rename(name.c_str(), target_.c_str()) != 0) {
    err = errno;
    ::unlink(name.c_str());
    return err;
  }
  return Committed();
}

int ReplacementFile::Committed() {
  committed_ = true;
  const int fd = fd_;
  fd_ = -1;
  ::close(fd);
  return 0;
}

const char* FileErrorText(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
      return "no space left on the device";
    case EFBIG:
      return "the file would exceed the allowed file size";
    case EACCES:
    case EPERM:
      return "permission denied";
    case EROFS:
      return "read-only file system";
    case ENOENT:
    case ENOTDIR:
      return "the folder does not exist";
    case EIO:
      return "input/output error";
    case ELOOP:
      return "its symbolic links lead round in a circle";
    default:
      return nullptr;
  }
}

std::string DescribeFileError(int err) {
  if (const char* text = FileErrorText(err)) return text;
  return std::strerror(err);
}

}  // namespace velloria::data_io
