/*
 * Moves, replaces, copies and writes files so that a reader of the target finds either the old
 * item or a complete new one. The public operations try a single rename first or, for copies and
 * writes, build the new item under a hidden temporary name in the target's folder, sync it and
 * rename it into place. Errors travel as errno values up to Fail, which turns them into an Error
 * and a false result. The test hooks are the one piece of state shared between calls and sit
 * behind a mutex.
 */
#include "reader_ios_src/MiraSafeFileOperations.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <vector>

#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

namespace {

using mira::platform::Error;
using mira::platform::Value;

// Counted from 0 at the top folder, so level 256 is still handled. Beyond it CopyTree fails with
// ELOOP, while the leftover sweep just goes no deeper.
constexpr int kMaximumDepth = 256;

// Allocated once and never freed, like the hooks below, so both stay usable while other statics
// are destroyed at exit.
std::mutex& hooksLock() {
  static auto* m = new std::mutex;
  return *m;
}
MiraSafeFileOperations::TestHooks& hooks() {
  static auto* h = new MiraSafeFileOperations::TestHooks;
  return *h;
}
// Answers a copy, so that a hook runs with the lock released and may itself call setTestHooks
// without a deadlock.
MiraSafeFileOperations::TestHooks currentHooks() {
  std::lock_guard<std::mutex> g(hooksLock());
  return hooks();
}

// Answers false in all cases, so callers can return its result directly. errno is set last because
// building the error may change it.
bool Fail(Error* error, int code, const std::string& path) {
  if (error) {
    *error = Error{"NSPOSIXErrorDomain", code,
                   Value::Dictionary{{"NSFilePath", path}, {"NSLocalizedDescription", std::string(std::strerror(code))}}};
  }
  errno = code;
  return false;
}

// "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".".
std::string ParentOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Uses lstat, so a symbolic link counts as existing even when its target is gone.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A rename is durable only once the folder holding the name is synced. This is best effort: by
// then the item is already in place, so a failure is not reported.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A fresh hidden name in `folder` (not created).
std::string TemporaryPathIn(const std::string& folder) {
  // The counter differs for each call, and multiplying by an odd number modulo 2^64 maps different
  // counts to different values, so names made by one process do not repeat.
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = [] {
    std::random_device rd;
    return (static_cast<uint64_t>(rd()) << 32) ^ rd();
  }();
  char name[64];
  // The longest result is 10 characters of prefix, 11 of process id, a dash and 16 hex digits: 38
  // plus the terminator, well inside 64.
  std::snprintf(name, sizeof name, "%s%d-%016llx", MiraSafeFileOperations::kTemporaryPrefix, static_cast<int>(::getpid()),
                static_cast<unsigned long long>(seed ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull)));
  return folder + "/" + name;
}

// Renames without replacing: 0 or the errno.
int RenameNoReplace(const std::string& from, const std::string& to) {
  const MiraSafeFileOperations::TestHooks h = currentHooks();
  struct stat source {};
  // Read first because the fallback below must know whether the source is a folder.
  if (::lstat(from.c_str(), &source) != 0) return errno;
  if (h.beforeRename) h.beforeRename(to);
  if (!h.withoutNoReplaceRename) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These two codes mean that the flag is not supported, and only they lead to the fallback.
    // Others, such as EEXIST or EXDEV, are final answers that the callers act on.
    if (errno != EINVAL && errno != ENOSYS) return errno;
  }
  if (S_ISDIR(source.st_mode)) {
    // Folders cannot be linked: the target is checked just before the rename.
    if (Exists(to)) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  // A hard link is never made over an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

// write may take fewer bytes than asked: if 60 of 100 are taken, the next call starts at offset
// 60. A result of 0 sets no errno, so EIO is put there for the callers that read it.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t w = ::write(fd, data + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(w);
  }
  return true;
}

// Best effort: an attribute that cannot be read or is larger than 64 KiB is skipped, and the copy
// still succeeds.
void CopyExtendedAttributes(int in, int out) {
  std::vector<char> names(4096);
  ssize_t n = ::flistxattr(in, names.data(), names.size());
  if (n < 0 && errno == ERANGE) {
    const ssize_t need = ::flistxattr(in, nullptr, 0);
    if (need <= 0 || need > (1 << 20)) return;
    names.resize(static_cast<size_t>(need));
    n = ::flistxattr(in, names.data(), names.size());
  }
  if (n <= 0) return;
  // The list is names packed end to end, each with a terminator: in "user.a", "user.b" the second
  // starts at 6 + 1 = 7.
  for (size_t at = 0; at < static_cast<size_t>(n);) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    if (name.rfind("user.", 0) != 0) continue;
    const ssize_t size = ::fgetxattr(in, name.c_str(), nullptr, 0);
    if (size < 0 || size > (1 << 16)) continue;
    std::vector<char> value(static_cast<size_t>(size));
    const ssize_t got = ::fgetxattr(in, name.c_str(), value.data(), value.size());
    if (got < 0) continue;
    ::fsetxattr(out, name.c_str(), value.data(), static_cast<size_t>(got), 0);
  }
}

// Copies a regular file to the new name `to` with its permissions and extended attributes, synced.
bool CopyFileData(const std::string& from, const std::string& to, mode_t mode, Error* error) {
  // O_NOFOLLOW makes the open fail if the path has become a symbolic link since CopyTree looked at
  // it.
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return Fail(error, errno, from);
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return Fail(error, e, to);
  }
  std::vector<uint8_t> buf(1 << 16);
  int e = 0;
  for (;;) {
    const ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      e = errno;
      break;
    }
    if (n == 0) break;
    if (!WriteAll(out, buf.data(), static_cast<size_t>(n))) {
      e = errno;
      break;
    }
  }
  // The attributes go first because a read-only mode could refuse them, and the sync last so that
  // it covers both.
  if (e == 0) {
    CopyExtendedAttributes(in, out);
    ::fchmod(out, mode & 07777);
    if (::fsync(out) != 0) e = errno;
  }
  ::close(in);
  // close can report a late write error; it counts only when no earlier error is held.
  if (::close(out) != 0 && e == 0) e = errno;
  if (e != 0) {
    ::unlink(to.c_str());
    return Fail(error, e, to);
  }
  return true;
}

// Recreates links as links, copies regular files and recurses into folders; sockets, pipes and
// devices fail with ENOTSUP. A failure leaves a partial tree, which CopyToTemporary removes.
bool CopyTree(const std::string& from, const std::string& to, Error* error, int depth) {
  if (depth > kMaximumDepth) return Fail(error, ELOOP, from);
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return Fail(error, errno, from);
  if (S_ISLNK(st.st_mode)) {
    std::vector<char> target(4097);
    // readlink adds no terminator, so the string is built from the returned length.
    const ssize_t n = ::readlink(from.c_str(), target.data(), target.size() - 1);
    if (n < 0) return Fail(error, errno, from);
    if (::symlink(std::string(target.data(), static_cast<size_t>(n)).c_str(), to.c_str()) != 0) {
      return Fail(error, errno, to);
    }
    return true;
  }
  if (S_ISREG(st.st_mode)) return CopyFileData(from, to, st.st_mode, error);
  if (!S_ISDIR(st.st_mode)) return Fail(error, ENOTSUP, from);
  // Owner access is needed to create the children. The source's bits are set after them with owner
  // access kept, so 0555 ends as 0755.
  if (::mkdir(to.c_str(), 0700) != 0) return Fail(error, errno, to);
  DIR* d = ::opendir(from.c_str());
  if (!d) return Fail(error, errno, from);
  // The names are collected and the folder closed before recursing, so a deep tree does not hold
  // one open descriptor per level.
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(d)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(d);
  for (const auto& name : names) {
    if (!CopyTree(from + "/" + name, to + "/" + name, error, depth + 1)) return false;
  }
  ::chmod(to.c_str(), (st.st_mode & 07777) | 0700);
  SyncFolder(to);
  return true;
}

void RemoveTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

// Copies `from` to a hidden temporary name beside `to`; answers that name or "" with `error` set.
std::string CopyToTemporary(const std::string& from, const std::string& to, Error* error) {
  // Placed in the target's folder so that the final rename stays on one file system.
  const std::string temporary = TemporaryPathIn(ParentOf(to));
  if (!CopyTree(from, temporary, error, 0)) {
    RemoveTree(temporary);
    return {};
  }
  return temporary;
}

}  // namespace

bool MiraSafeFileOperations::moveItem(const std::string& from, const std::string& to, Error* error) {
  int e = RenameNoReplace(from, to);
  if (e == 0) {
    SyncFolder(ParentOf(to));
    return true;
  }
  if (e != EXDEV) return Fail(error, e, e == EEXIST ? to : from);
  // Another file system: a synced copy is put in place before the original goes.
  if (Exists(to)) return Fail(error, EEXIST, to);
  const std::string temporary = CopyToTemporary(from, to, error);
  if (temporary.empty()) return false;
  // Again without replacing, since something may have appeared at the target during the copy.
  e = RenameNoReplace(temporary, to);
  if (e != 0) {
    RemoveTree(temporary);
    return Fail(error, e, to);
  }
  SyncFolder(ParentOf(to));
  // Comes last: a process killed before this point leaves two whole items rather than none.
  RemoveTree(from);
  return true;
}

bool MiraSafeFileOperations::replaceItem(const std::string& from, const std::string& to, Error* error) {
  if (!Exists(from)) return Fail(error, ENOENT, from);
  if (::rename(from.c_str(), to.c_str()) == 0) {
    SyncFolder(ParentOf(to));
    return true;
  }
  if (errno != EXDEV) return Fail(error, errno, from);
  const std::string temporary = CopyToTemporary(from, to, error);
  if (temporary.empty()) return false;
  if (::rename(temporary.c_str(), to.c_str()) != 0) {
    // Saved before the cleanup, which may change errno.
    const int e = errno;
    RemoveTree(temporary);
    return Fail(error, e, to);
  }
  SyncFolder(ParentOf(to));
  RemoveTree(from);
  return true;
}

bool MiraSafeFileOperations::copyItem(const std::string& from, const std::string& to, Error* error) {
  if (!Exists(from)) return Fail(error, ENOENT, from);
  // An early answer that spares a useless copy; the no-replace rename below is what decides.
  if (Exists(to)) return Fail(error, EEXIST, to);
  const std::string temporary = CopyToTemporary(from, to, error);
  if (temporary.empty()) return false;
  const int e = RenameNoReplace(temporary, to);
  if (e != 0) {
    RemoveTree(temporary);
    return Fail(error, e, to);
  }
  SyncFolder(ParentOf(to));
  return true;
}

bool MiraSafeFileOperations::writeFile(const std::string& path, std::span<const uint8_t> bytes, uint32_t mode,
                                       Error* error) {
  const std::string folder = ParentOf(path);
  std::string temporary;
  int fd = -1;
  // A taken name is tried again with a fresh one, up to 16 times; another error ends the call at
  // once.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = TemporaryPathIn(folder);
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return Fail(error, errno, path);
  }
  if (fd < 0) return Fail(error, EEXIST, path);
  int e = 0;
  // Each step runs only if those before it succeeded. The sync precedes the rename, so the final
  // name does not point at data still unwritten.
  if (!WriteAll(fd, bytes.data(), bytes.size())) e = errno;
  if (e == 0 && ::fchmod(fd, mode & 07777) != 0) e = errno;
  if (e == 0 && ::fsync(fd) != 0) e = errno;
  if (::close(fd) != 0 && e == 0) e = errno;
  if (e == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) e = errno;
  if (e != 0) {
    ::unlink(temporary.c_str());
    return Fail(error, e, path);
  }
  SyncFolder(folder);
  return true;
}

bool MiraSafeFileOperations::isTemporaryName(std::string_view name) { return name.rfind(kTemporaryPrefix, 0) == 0; }

size_t MiraSafeFileOperations::removeTemporaryLeftovers(const std::string& folder, double minimumAgeSeconds) {
  size_t removed = 0;
  timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // With now at 1000 and a minimum age of 60 the cutoff is 940: an item modified at 930 goes, one
  // at 950 stays, as it may belong to a running operation.
  const double cutoff = static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - minimumAgeSeconds;
  std::function<void(const std::string&, int)> walk = [&](const std::string& dir, int depth) {
    if (depth > kMaximumDepth) return;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(d)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      names.emplace_back(entry->d_name);
    }
    ::closedir(d);
    for (const auto& name : names) {
      const std::string path = dir + "/" + name;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) continue;
      // A temporary folder is removed whole and counts as one; while too young it is not entered
      // either.
      if (isTemporaryName(name)) {
        const double modified = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
        if (modified <= cutoff) {
          RemoveTree(path);
          ++removed;
        }
      } else if (S_ISDIR(st.st_mode)) {
        walk(path, depth + 1);
      }
    }
  };
  walk(folder, 0);
  return removed;
}

// Applies to the whole process. A rename already under way keeps the copy it took; passing a
// default TestHooks clears both hooks.
void MiraSafeFileOperations::setTestHooks(TestHooks h) {
  std::lock_guard<std::mutex> g(hooksLock());
  hooks() = std::move(h);
}
