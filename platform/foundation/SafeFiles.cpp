/*
 * Creates files under cleaned names inside a given folder without replacing what is there. Each
 * public function passes the name through SafeBaseName, and OpenNew then tries numbered variants
 * until an exclusive open succeeds. The two functions that write contents share Create, which
 * fills, syncs and closes the file and removes it if any step fails; OpenFileExclusive leaves
 * those duties to its caller.
 */
#include "platform/foundation/SafeFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

namespace mira::platform {

namespace {

// Leaves room for a suffix such as " 1000" within the 255 bytes that Linux file systems commonly
// allow for a name.
constexpr size_t kMaxNameBytes = 200;
constexpr int kMaxAttempts = 1000;

void SetError(std::string* error, const std::string& what) {
  if (error) *error = what;
}

// Opens a new file for writing under the first free name; answers the descriptor and the path.
int OpenNew(const std::string& folder, const std::string& base, std::string& path, std::string* error) {
  // The number goes before the last extension: "a.tar.gz" becomes "a.tar 2.gz". A name whose only
  // dot comes first has no extension.
  const size_t dot = base.find_last_of('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
  for (int i = 1; i <= kMaxAttempts; ++i) {
    path = folder + "/" + (i == 1 ? base : stem + " " + std::to_string(i) + ext);
    // O_EXCL makes the test for an existing name and the creation a single step, so two writers
    // cannot both get the same name.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    // Only a taken name is worth another try; a missing folder or a denied permission would fail
    // for each number alike.
    if (errno != EEXIST) {
      SetError(error, path + ": " + std::strerror(errno));
      return -1;
    }
  }
  SetError(error, folder + ": no free name for " + base);
  return -1;
}

// write may accept only part of the data, so the loop continues from where it stopped. On failure
// errno is left for the caller's message.
bool WriteAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

std::optional<std::string> Create(const std::string& folder, std::string_view baseName, std::string* error,
                                  const std::function<bool(int fd, std::string* error)>& fill) {
  const std::string base = SafeBaseName(baseName, "Untitled");
  std::string path;
  const int fd = OpenNew(folder, base, path, error);
  if (fd < 0) return std::nullopt;
  bool ok = fill(fd, error);
  // Skipped after a failed fill, so the first error is the one reported. The close below runs
  // either way but keeps to the same rule.
  if (ok && ::fsync(fd) != 0) {
    SetError(error, path + ": " + std::strerror(errno));
    ok = false;
  }
  if (::close(fd) != 0 && ok) {
    SetError(error, path + ": " + std::strerror(errno));
    ok = false;
  }
  if (!ok) {
    ::unlink(path.c_str());
    return std::nullopt;
  }
  return path;
}

}  // namespace

// Both kinds of slash count as separators. "a\b/ .report.pdf. " is cut to " .report.pdf. ", then
// loses its leading and trailing dots and blanks to give "report.pdf".
std::string SafeBaseName(std::string_view name, std::string_view fallback) {
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  std::string out;
  for (char c : name) {
    // char may be signed, and bytes from 0x80 up would then compare as below 0x20 and be dropped,
    // breaking UTF-8 names.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) continue;
    out.push_back(c);
  }
  // No hidden files and no leading or trailing blanks.
  size_t start = out.find_first_not_of(". ");
  out = start == std::string::npos ? std::string() : out.substr(start);
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) {
    // A trailing dot is kept only as part of an extension ("a.b" stays, "a." loses the dot).
    out.pop_back();
  }
  if (out.size() > kMaxNameBytes) {
    // Steps back over UTF-8 continuation bytes. If a three-byte character starts at byte 199, byte
    // 200 is a continuation, so the cut moves to 199 and the whole character goes.
    size_t cut = kMaxNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  if (out.empty() || out == "." || out == "..") return std::string(fallback);
  return out;
}

int OpenFileExclusive(const std::string& folder, std::string_view baseName, std::string* path, std::string* error) {
  // An empty fallback turns an unusable name into a failure here, where Create would use
  // "Untitled".
  const std::string base = SafeBaseName(baseName, "");
  if (base.empty()) {
    SetError(error, "no usable file name");
    return -1;
  }
  std::string made;
  const int fd = OpenNew(folder, base, made, error);
  if (fd >= 0 && path) *path = made;
  return fd;
}

std::optional<std::string> CreateFileExclusive(const std::string& folder, std::string_view baseName, std::span<const uint8_t> bytes,
                                               std::string* error) {
  return Create(folder, baseName, error, [&](int fd, std::string* err) {
    if (WriteAll(fd, bytes.data(), bytes.size())) return true;
    SetError(err, std::string("write: ") + std::strerror(errno));
    return false;
  });
}

std::optional<std::string> CopyFileExclusive(const std::string& folder, std::string_view baseName, const std::string& source,
                                             std::string* error) {
  // The source is opened and checked before Create runs, so a bad source leaves no new file
  // behind.
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    SetError(error, source + ": " + std::strerror(errno));
    return std::nullopt;
  }
  struct stat st {};
  // Asks about the open descriptor rather than the path, so the answer concerns the very file that
  // is read.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    SetError(error, source + ": not a file");
    ::close(in);
    return std::nullopt;
  }
  auto result = Create(folder, baseName, error, [&](int fd, std::string* err) {
    std::vector<uint8_t> buf(1 << 16);
    for (;;) {
      const ssize_t n = ::read(in, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        SetError(err, source + ": " + std::strerror(errno));
        return false;
      }
      // Zero means the end of the source, so an empty source gives an empty copy and counts as
      // success.
      if (n == 0) return true;
      if (!WriteAll(fd, buf.data(), size_t(n))) {
        SetError(err, std::string("write: ") + std::strerror(errno));
        return false;
      }
    }
  });
  ::close(in);
  return result;
}

}  // namespace mira::platform
