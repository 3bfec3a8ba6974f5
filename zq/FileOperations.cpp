#include "zq/FileOperations.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace zqio {

namespace {

constexpr std::string_view kFileScheme = "file://";

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The path of a file URL as a standard string; false for another URL or a decoded NUL.
bool pathOf(const zq::String& url, std::string& path) {
  const std::string_view s = url.view();
  if (s.substr(0, kFileScheme.size()) != kFileScheme) return false;
  const std::string_view rest = s.substr(kFileScheme.size());
  path.clear();
  path.reserve(rest.size());
  for (size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '%' && rest.size() - i >= 3) {
      const int hi = hexDigit(rest[i + 1]);
      const int lo = hexDigit(rest[i + 2]);
      if (hi >= 0 && lo >= 0) {
        path.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    // A '%' that starts no escape stands for itself.
    path.push_back(c);
  }
  return path.find('\0') == std::string::npos;
}

}  // namespace

zq::String fileURLToPath(const zq::String& url) {
  std::string path;
  if (!pathOf(url, path)) return zq::String();
  return zq::String(path.data(), path.size());
}

zq::String pathToFileURL(std::string_view path) {
  const zq::String escaped = zq::urlEncode(zq::String(path.data() ? path.data() : "", path.size()));
  std::string url(kFileScheme);
  url.append(escaped.view());
  return zq::String(url.data(), url.size());
}

vqt::String mimeTypeForPath(std::string_view path) {
  struct Entry {
    std::string_view extension;
    const char* type;
  };
  static constexpr Entry kTable[] = {
      {"xhtml", "application/xhtml+xml"}, {"epub", "application/epub+zip"}, {"pdf", "application/pdf"},
      {"html", "text/html"},              {"svg", "image/svg+xml"},         {"jpeg", "image/jpeg"},
      {"jpg", "image/jpeg"},              {"png", "image/png"},             {"gif", "image/gif"},
  };
  const size_t dot = path.rfind('.');
  if (dot != std::string_view::npos) {
    std::string ext(path.substr(dot + 1));
    for (char& c : ext) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const Entry& e : kTable) {
      if (e.extension == ext) return vqt::String(e.type);
    }
  }
  return vqt::String("application/octet-stream");
}

bool isFolderURL(const zq::String& url) {
  std::string path;
  if (!pathOf(url, path)) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

zq::String listFolder(const zq::String& url) {
  std::string folder;
  if (!pathOf(url, folder)) return zq::String();
  std::string listing;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return zq::String("");
  std::string entryPath = folder;
  if (entryPath.empty() || entryPath.back() != '/') entryPath.push_back('/');
  const size_t base = entryPath.size();
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name(e->d_name);
    if (name == "." || name.substr(0, 2) == "..") continue;
    // A line feed in a name would forge a second entry.
    if (name.find('\n') != std::string_view::npos) continue;
    entryPath.resize(base);
    entryPath.append(name);
    struct stat st {};
    if (::lstat(entryPath.c_str(), &st) != 0) continue;
    listing.append(name);
    listing.push_back(' ');
    if (S_ISDIR(st.st_mode)) {
      listing.append("application/x-folder");
    } else {
      listing.append(mimeTypeForPath(name).view());
    }
    listing.push_back('\n');
  }
  ::closedir(dir);
  return zq::String(listing.data(), listing.size());
}

void makeParentFolders(std::string_view path) {
  const size_t last = path.rfind('/');
  if (last == std::string_view::npos) return;
  std::string prefix;
  for (size_t i = 1; i <= last; ++i) {
    if (path[i] != '/') continue;
    prefix.assign(path.substr(0, i));
    ::mkdir(prefix.c_str(), 0777);
  }
}

void UniqueFileCreator::create(zq::Unknown* owner, const zq::String& baseURL, const zq::String& suffix,
                               PartitionListener* listener) {
  UniqueFileCreator creator;
  std::string path;
  if (!pathOf(baseURL, path)) {
    if (listener) {
      listener->reportError("E_IO_UNSUPPORTED_URL");
      listener->finished(&creator);
    }
    return;
  }
  makeParentFolders(path);
  const std::string suffixText(suffix.view());
  // Bounded: a folder holding this many taken names is treated as a failure.
  constexpr unsigned kMaxAttempts = 1000000;
  for (unsigned i = 0; i < kMaxAttempts; ++i) {
    std::string tail;
    if (i > 0) {
      tail.push_back('-');
      tail.append(std::to_string(i));
    }
    std::string candidate = path;
    candidate.append(tail);
    candidate.append(suffixText);
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) break;
    ::close(fd);
    std::string url(baseURL.view());
    url.append(tail);
    // The suffix is text of the path; in the URL it is escaped.
    url.append(zq::urlEncode(zq::String(suffixText)).view());
    creator.url_ = zq::String(url.data(), url.size());
    if (listener) listener->finished(&creator);
    return;
  }
  if (listener) {
    listener->reportError("E_IO_CANNOT_OPEN");
    listener->finished(owner);
  }
}

void* UniqueFileCreator::getOptionalInterface(const char* name) {
  if (!name || url_.isNull() || std::string_view(name) != "URL") return nullptr;
  // A string-manager handle: its bytes end in a NUL and live as long as the creator.
  return const_cast<uint8_t*>(url_.bytes());
}

void removeFile(zq::Unknown* owner, const zq::String& url, PartitionListener* listener) {
  std::string path;
  if (!pathOf(url, path)) {
    if (listener) listener->reportError("E_IO_UNSUPPORTED_URL");
  } else if (std::remove(path.c_str()) != 0) {
    const int error = errno;
    std::string message = "E_IO_CANNOT_REMOVE ";
    message.append(std::to_string(error));
    if (listener) listener->reportError(zq::String(message));
  }
  if (listener) listener->finished(owner);
}

}  // namespace zqio
