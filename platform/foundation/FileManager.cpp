/*
 * Wraps POSIX calls and std::filesystem for the standard folders, copying, moving, listing and
 * attributes. No state is kept between calls: folder paths are worked out from the environment
 * each time. Failures that carry an Error pass through Fail, which turns an errno into that Error
 * and answers false. A move tries a rename first, then a hard link where the file system lacks the
 * no-replace rename, and falls back to a tree copy followed by removal. Listings build on
 * contentsOfDirectory, which the tree copy uses as well.
 */
#include "platform/foundation/FileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

namespace mira::platform {
namespace {

namespace fs = std::filesystem;

// Answers false so that a caller can return its result directly. The code is passed by value, so
// callers with cleanup to do save errno first.
bool Fail(Error* error, int code, const std::string& path) {
  if (error) {
    *error = Error{FileManager::kErrorDomain, code,
                   Value::Dictionary{{"NSFilePath", path}, {"NSLocalizedDescription", std::string(std::strerror(code))}}};
  }
  return false;
}

// A variable set to the empty string counts as unset, so the folder functions move on to their
// next choice.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string();
}

std::string Home() { return Env("HOME"); }

// "color" becomes "user.color", while "user.color" is left as it is.
std::string XattrName(const std::string& name) { return name.rfind("user.", 0) == 0 ? name : "user." + name; }

constexpr const char* kProtectionAttribute = "user.mira.protection";

bool CopyFile(const std::string& from, const std::string& to, mode_t mode, Error* error) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(error, errno, from);
  // O_EXCL makes an existing target an error, so the unlink after a failed copy removes only a
  // file created here. Just the rwx bits are passed on, and the umask still applies to them.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 0777);
  if (out < 0) {
    // Saved because close may overwrite errno.
    const int e = errno;
    ::close(in);
    return Fail(error, e, to);
  }
  char buf[1 << 16];
  bool ok = true;
  int e = 0;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false, e = errno;
      break;
    }
    if (n == 0) break;
    // write may take fewer bytes than asked, so the rest is offered again from `done`. A result of
    // 0 is treated as EIO, as retrying it could loop forever.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false, e = w < 0 ? errno : EIO;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  // close can report a write error that was delayed until now; an earlier error is kept in
  // preference to it.
  if (::close(out) != 0 && ok) ok = false, e = errno;
  if (!ok) {
    ::unlink(to.c_str());
    return Fail(error, e, to);
  }
  return true;
}

bool CopyTree(const std::string& from, const std::string& to, Error* error, int depth) {
  // Bounds the recursion; the item being copied starts at depth 0.
  if (depth > 256) return Fail(error, ELOOP, from);
  struct stat st {};
  if (::lstat(from.c_str(), &st) != 0) return Fail(error, errno, from);
  // A link is recreated with the same target text rather than followed, so the copy does not pull
  // in what it points to.
  if (S_ISLNK(st.st_mode)) {
    // st_size can be 0 for links on some file systems, hence at least 255 bytes. The extra byte is
    // for the terminator, which readlink does not write.
    std::vector<char> target(static_cast<size_t>(std::max<off_t>(st.st_size, 255)) + 1);
    ssize_t n = ::readlink(from.c_str(), target.data(), target.size() - 1);
    if (n < 0) return Fail(error, errno, from);
    target[static_cast<size_t>(n)] = 0;
    if (::symlink(target.data(), to.c_str()) != 0) return Fail(error, errno, to);
    return true;
  }
  if (!S_ISDIR(st.st_mode)) return CopyFile(from, to, st.st_mode, error);
  // The owner's rwx bits are added so that children can be created inside: a 0555 folder is copied
  // as 0755.
  if (::mkdir(to.c_str(), (st.st_mode & 0777) | 0700) != 0) return Fail(error, errno, to);
  auto names = FileManager::contentsOfDirectory(from, error);
  if (!names) return false;
  for (const auto& n : *names) {
    // The first failure ends the whole copy, and items copied before it stay at the target.
    if (!CopyTree(from + "/" + n, to + "/" + n, error, depth + 1)) return false;
  }
  return true;
}

}  // namespace

std::string FileManager::documentsDirectory() {
  // The application's own folder, never the person's ~/Documents: the library writes attributes,
  // hidden thumbnail folders and permissions into every file below it.
  if (std::string d = Env("MIRA_DOCUMENTS_DIR"); !d.empty()) return d;
  return (fs::path(applicationSupportDirectory()) / "Documents").string();
}

std::string FileManager::inboxDirectory() { return (fs::path(documentsDirectory()) / "Inbox").string(); }

// Without XDG_CACHE_HOME and HOME the folder is placed under the temporary directory.
std::string FileManager::cachesDirectory() {
  if (std::string x = Env("XDG_CACHE_HOME"); !x.empty()) return (fs::path(x) / "mira").string();
  if (std::string h = Home(); !h.empty()) return (fs::path(h) / ".cache" / "mira").string();
  return temporaryDirectory() + "/mira-cache";
}

std::string FileManager::applicationSupportDirectory() {
  if (std::string x = Env("XDG_DATA_HOME"); !x.empty()) return (fs::path(x) / "mira").string();
  if (std::string h = Home(); !h.empty()) return (fs::path(h) / ".local" / "share" / "mira").string();
  return temporaryDirectory() + "/mira-support";
}

// "/var/tmp//" becomes "/var/tmp", and a lone "/" is kept.
std::string FileManager::temporaryDirectory() {
  std::string t = Env("TMPDIR");
  if (t.empty()) t = "/tmp";
  while (t.size() > 1 && t.back() == '/') t.pop_back();
  return t;
}

namespace {
// `path` is `folder` or lies below it, compared by whole components.
bool IsInFolder(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  // Normalizing is done on the text alone: "/tmp/../etc" is compared as "/etc", and symbolic links
  // are not resolved.
  const fs::path p = fs::path(path).lexically_normal(), f = fs::path(folder).lexically_normal();
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    // "/tmp/" ends in an empty component that "/tmp/a" has no match for, so it is skipped.
    if (fi->empty() && std::next(fi) == f.end()) break;  // a trailing slash
    // Comparing components keeps "/tmpfiles/a" out of "/tmp", which a plain prefix test would let
    // in.
    if (pi == p.end() || *pi != *fi) return false;
  }
  return true;
}
}  // namespace

bool FileManager::isTransientPath(const std::string& path) {
  if (!IsInFolder(path, temporaryDirectory())) return false;
  // An own folder excludes the path only if the temporary directory is not itself inside that
  // folder. With documents in /tmp/docs, /tmp/docs/a is not transient. With TMPDIR at
  // ~/.cache/mira/tmp, files there remain transient although the caches folder contains them.
  for (const std::string& own : {documentsDirectory(), applicationSupportDirectory(), cachesDirectory()})
    if (IsInFolder(path, own) && !IsInFolder(temporaryDirectory(), own)) return false;
  return true;
}

// Follows symbolic links, so a link whose target is gone counts as missing. When given,
// isDirectory is written in either case.
bool FileManager::fileExists(const std::string& path, bool* isDirectory) {
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (isDirectory) *isDirectory = exists && S_ISDIR(st.st_mode);
  return exists;
}

std::optional<FileAttributes> FileManager::attributesOfItem(const std::string& path, Error* error) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    Fail(error, errno, path);
    return std::nullopt;
  }
  FileAttributes a;
  a.type = S_ISREG(st.st_mode) ? FileType::Regular
           : S_ISDIR(st.st_mode) ? FileType::Directory
           : S_ISLNK(st.st_mode) ? FileType::SymbolicLink
                                 : FileType::Other;
  a.size = static_cast<uint64_t>(st.st_size);
  a.modificationDate = Date(static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
  a.posixPermissions = st.st_mode & 07777;
  // getxattr follows links, so asking it about a link would report the target's protection next to
  // the link's own size and type.
  if (a.type != FileType::SymbolicLink) {
    char buf[64];
    ssize_t n = ::getxattr(path.c_str(), kProtectionAttribute, buf, sizeof buf);
    if (n > 0) a.protection.assign(buf, static_cast<size_t>(n));
  }
  return a;
}

bool FileManager::setPosixPermissions(const std::string& path, uint32_t mode, Error* error) {
  if (::chmod(path.c_str(), mode & 07777) != 0) return Fail(error, errno, path);
  return true;
}

bool FileManager::setProtection(const std::string& path, const std::string& protectionClass, Error* error) {
  // An empty class clears the protection; ENODATA means there was none to clear, which counts as
  // success.
  if (protectionClass.empty()) {
    if (::removexattr(path.c_str(), kProtectionAttribute) != 0 && errno != ENODATA) return Fail(error, errno, path);
    return true;
  }
  if (::setxattr(path.c_str(), kProtectionAttribute, protectionClass.data(), protectionClass.size(), 0) != 0) {
    return Fail(error, errno, path);
  }
  return true;
}

bool FileManager::createDirectory(const std::string& path, bool withIntermediateDirectories, Error* error) {
  if (!withIntermediateDirectories) {
    if (::mkdir(path.c_str(), 0755) != 0) return Fail(error, errno, path);
    return true;
  }
  std::error_code ec;
  fs::create_directories(path, ec);
  // Judged by the outcome: a folder that already exists is a success. If something other than a
  // folder is there and no error code was set, EEXIST is reported.
  bool isDir = false;
  if (!fileExists(path, &isDir) || !isDir) return Fail(error, ec ? ec.value() : EEXIST, path);
  return true;
}

bool FileManager::removeItem(const std::string& path, Error* error) {
  struct stat st {};
  // remove_all treats a missing path as success, so this check is what makes it an error. lstat
  // also finds a link whose target is gone.
  if (::lstat(path.c_str(), &st) != 0) return Fail(error, errno, path);
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return Fail(error, ec.value(), path);
  return true;
}

bool FileManager::copyItem(const std::string& from, const std::string& to, Error* error) {
  struct stat st {};
  // lstat rather than stat, so that even a dangling link at `to` counts as taken.
  if (::lstat(to.c_str(), &st) == 0) return Fail(error, EEXIST, to);
  return CopyTree(from, to, error, 0);
}

bool FileManager::moveItem(const std::string& from, const std::string& to, Error* error) {
  // The flag makes the kernel check and rename in one step, so a target that appears at the last
  // moment is not replaced.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  int e = errno;
  if (e == EINVAL || e == ENOSYS) {
    // A file system without the no-replace rename: a hard link fails on an existing target.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return Fail(error, EEXIST, to);
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return true;
    }
    e = errno;
    if (e == EPERM) e = EXDEV;  // folders cannot be linked: copy them
  }
  // EXDEV is the one error that leads on to copying; others, such as EEXIST for a taken target,
  // are reported here.
  if (e != EXDEV) return Fail(error, e, from);
  // Another volume: copy, then remove the original.
  if (!copyItem(from, to, error)) return false;
  // Reached only after a complete copy, so a failed copy leaves the original where it was. If the
  // removal fails, the answer is false although the copy is in place.
  return removeItem(from, error);
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectory(const std::string& path, Error* error) {
  DIR* d = ::opendir(path.c_str());
  if (!d) {
    Fail(error, errno, path);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(d);
  return names;
}

std::vector<std::string> FileManager::sortedContentsOfDirectory(const std::string& path) {
  // A failed listing becomes an empty one, so callers cannot tell an unreadable folder from an
  // empty one.
  auto names = contentsOfDirectory(path).value_or(std::vector<std::string>{});
  std::sort(names.begin(), names.end());
  return names;
}

// Walks depth first, adding an item before entering it. Sorting is per folder, not over the full
// paths: a folder "a" holding "b", beside "a.txt", gives "a", "a/b", "a.txt", where a plain byte
// sort would put "a.txt" second.
std::vector<std::string> FileManager::subpathsOfDirectory(const std::string& path) {
  std::vector<std::string> out;
  std::function<void(const std::string&, int)> walk = [&](const std::string& rel, int depth) {
    if (depth > 256) return;
    const std::string dir = rel.empty() ? path : path + "/" + rel;
    for (const auto& n : sortedContentsOfDirectory(dir)) {
      const std::string child = rel.empty() ? n : rel + "/" + n;
      out.push_back(child);
      // With lstat a link to a folder is listed but not entered, so links cannot lead the walk
      // round in circles.
      struct stat st {};
      if (::lstat((path + "/" + child).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) walk(child, depth + 1);
    }
  };
  walk("", 0);
  return out;
}

bool FileManager::setExtendedAttribute(const std::string& path, const std::string& name, const Data& value,
                                       Error* error) {
  if (::setxattr(path.c_str(), XattrName(name).c_str(), value.bytes().data(), value.length(), 0) != 0) {
    return Fail(error, errno, path);
  }
  return true;
}

std::optional<Data> FileManager::extendedAttribute(const std::string& path, const std::string& name) {
  const std::string n = XattrName(name);
  // The first call asks only for the size, the second reads the value. If the value shrank in
  // between, the resize below trims the buffer to what was read.
  ssize_t size = ::getxattr(path.c_str(), n.c_str(), nullptr, 0);
  if (size < 0) return std::nullopt;
  std::vector<uint8_t> buf(static_cast<size_t>(size));
  size = ::getxattr(path.c_str(), n.c_str(), buf.data(), buf.size());
  if (size < 0) return std::nullopt;
  buf.resize(static_cast<size_t>(size));
  return Data(std::move(buf));
}

bool FileManager::removeExtendedAttribute(const std::string& path, const std::string& name, Error* error,
                                          bool followLinks) {
  const int result = followLinks ? ::removexattr(path.c_str(), XattrName(name).c_str())
                                 : ::lremovexattr(path.c_str(), XattrName(name).c_str());
  // Removing an absent attribute fails with ENODATA here, unlike clearing the protection through
  // setProtection.
  if (result != 0) return Fail(error, errno, path);
  return true;
}

// Only looks for a free name and creates nothing. Links are not followed, so a dangling link's
// name counts as used.
std::string FileManager::availablePath(const std::string& folder, const std::string& name) {
  const fs::path base(folder);
  struct stat first {};
  if (::lstat((base / name).c_str(), &first) != 0) return (base / name).string();
  const size_t dot = name.rfind('.');
  // The number goes before the last dot: "a.tar.gz" becomes "a.tar(1).gz". A leading dot does not
  // start an extension, so ".profile" becomes ".profile(1)".
  const bool hasExt = dot != std::string::npos && dot != 0;
  const std::string stem = hasExt ? name.substr(0, dot) : name;
  const std::string ext = hasExt ? name.substr(dot) : std::string();
  for (unsigned long n = 1;; ++n) {
    std::string candidate = stem;
    candidate.append("(").append(std::to_string(n)).append(")").append(ext);
    struct stat st {};
    if (::lstat((base / candidate).c_str(), &st) != 0) return (base / candidate).string();
  }
}

}  // namespace mira::platform
