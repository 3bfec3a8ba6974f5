#include "OutputFile.h"

#include "RenderOutput.h"
#include "velloria/io/TemporaryFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

bool OutputMayBeReplaced(const std::string& named, bool force, std::string& why) {
  // Through a link the file it names is replaced, in that file's folder.
  const std::string path = velloria::data_io::FollowLinks(named);
  const std::string folder = FolderOf(path);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = named + ": the folder " + folder + " does not exist";
    return false;
  }
  const uid_t folder_owner = st.st_uid;
  if (::stat(path.c_str(), &st) != 0) return true;  // a new file
  if (S_ISDIR(st.st_mode)) {
    why = named + ": is a folder";
    return false;
  }
  if (!ReadOnly(path, st)) return true;
  if (!force) {
    why = named + ": the output file is read-only (give --force to replace it)";
    return false;
  }
  if (folder_owner != ::geteuid()) {
    why = named + ": the output file is read-only and its folder is not yours";
    return false;
  }
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string OutputIsInput(const std::string& output, const std::string& input) {
  if (!SameFile(output, input)) return {};
  return output + ": is the input file " + input + "; name another output";
}

std::string PageOutputIsInput(const std::string& pattern, long first, long last, const std::string& input) {
  if (pattern.find("%d") == std::string::npos) return OutputIsInput(pattern, input);
  struct stat in {};
  if (::stat(input.c_str(), &in) != 0) return {};
  // Only an existing file can be the input: the check is a stat a page, without opening anything.
  for (long n = first; n <= last; ++n) {
    const std::string out = OutputPathForPage(pattern, static_cast<int32_t>(n));
    struct stat st {};
    if (::stat(out.c_str(), &st) == 0 && st.st_dev == in.st_dev && st.st_ino == in.st_ino)
      return out + ": is the input file " + input + "; name another output";
  }
  return {};
}

std::FILE* OpenForWriting(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  std::FILE* f = nullptr;
  if (::fstat(fd, &st) == 0 && (st.st_size == 0 || ::ftruncate(fd, 0) == 0)) f = ::fdopen(fd, "wb");
  if (!f) {
    const int e = errno;
    ::close(fd);
    errno = e;
  }
  return f;
}

std::string WriteThroughTemporary(const std::string& path,
                                  const std::function<std::string(const std::string&)>& write) {
  velloria::data_io::ReplacementFile temp;
  if (const int e = temp.Create(path, "writing"); e != 0) return velloria::data_io::DescribeFileError(e);
  std::string err = write(temp.path());
  if (err.empty()) {
    // Readable as a new file would be (the temporary is made private). The mask is read once:
    // reading it sets it, which pages written side by side must not race on.
    static const mode_t mask = [] {
      const mode_t m = ::umask(0);
      ::umask(m);
      return m;
    }();
    ::fchmod(temp.fd(), 0666 & ~mask);
    if (const int e = temp.Commit(); e != 0) err = velloria::data_io::DescribeFileError(e);
  }
  return err;
}

}  // namespace mira

namespace mira {

std::string WriteFileThroughTemporary(const std::string& path, std::string_view bytes) {
  return WriteThroughTemporary(path, [&](const std::string& temp) -> std::string {
    FILE* f = OpenForWriting(temp);
    if (!f) return velloria::data_io::DescribeFileError(errno);
    int err = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) err = errno;
    if (std::fclose(f) != 0 && err == 0) err = errno;
    return err == 0 ? std::string() : velloria::data_io::DescribeFileError(err);
  });
}

}  // namespace mira
