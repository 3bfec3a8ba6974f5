#include "velloria/io/TemporaryFiles.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace velloria::data_io {
namespace {

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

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
  const std::string prefix = BaseNameOf(target) + "." + kind + "-";
  const std::string folder = DirectoryOf(target);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    if (pid <= 0 || *end != '-' || std::strlen(end) != 7) continue;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) stale.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : stale) ::unlink((folder + "/" + name).c_str());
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
    default:
      return nullptr;
  }
}

std::string DescribeFileError(int err) {
  if (const char* text = FileErrorText(err)) return text;
  return std::strerror(err);
}

}  // namespace velloria::data_io
