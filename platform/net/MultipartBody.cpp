/*
 * Builds a multipart/form-data body in parts_, leaving the bytes of descriptor files out and
 * noting in files_ where they belong. The add methods write a part's head, its content and a line
 * break; emit() later merges text and files and appends the closing boundary. Both data() and
 * writeTo() go through emit(), so they share one layout. Since the closing line is never stored,
 * parts can still be added after a body was produced.
 */
#include "platform/net/MultipartBody.h"

#include <unistd.h>

#include <cerrno>
#include <random>
#include <stdexcept>
#include <vector>

namespace mira::net {

namespace {

// Quotes and line breaks would end the header parameter early; they are escaped as browsers do.
std::string QuotedParameter(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out;
}

std::string RandomBoundary() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // The boundary is not compared with the parts; 24 random picks out of 36 characters make a clash
  // very unlikely.
  std::random_device rd;
  std::string b = "----------------------------MiraFormBoundary";
  for (int i = 0; i < 24; ++i) b += kDigits[rd() % 36];
  return b;
}

}  // namespace

MultipartBody::MultipartBody() : boundary_(RandomBoundary()) {}

MultipartBody::MultipartBody(std::string boundary) : boundary_(std::move(boundary)) {
  // 70 is the limit of the MIME standard. A line break would split both the Content-Type header
  // and the boundary lines. The member is tested because the argument has been moved from.
  if (boundary_.empty() || boundary_.size() > 70 || boundary_.find_first_of("\r\n") != std::string::npos)
    throw std::invalid_argument("multipart boundary must be 1 to 70 characters on one line");
}

std::string MultipartBody::contentType() const { return "multipart/form-data; boundary=" + boundary_; }

// Leaves parts_ exactly where the content starts, so the caller must append the content and a line
// break next. A null `fileName` or `length` and an empty `contentType` leave their headers out.
void MultipartBody::addPartHead(std::string_view name, const std::string* fileName, std::string_view contentType,
                                const std::string* length) {
  parts_ += "--" + boundary_ + "\r\n";
  parts_ += "Content-Disposition: form-data; name=\"" + QuotedParameter(name) + "\"";
  if (fileName) parts_ += "; filename=\"" + QuotedParameter(*fileName) + "\"";
  parts_ += "\r\n";
  if (!contentType.empty()) {
    parts_ += "Content-Type: ";
    // Line breaks are dropped so that the type cannot start a header of its own.
    for (char c : contentType)
      if (c != '\r' && c != '\n') parts_ += c;
    parts_ += "\r\n";
  }
  if (length) parts_ += "Content-Length: " + *length + "\r\n";
  parts_ += "\r\n";
}

void MultipartBody::addPart(std::string_view name, std::string_view contentType, std::string_view value) {
  const std::string length = std::to_string(value.size());
  addPartHead(name, nullptr, contentType, &length);
  parts_.append(value);
  parts_ += "\r\n";
}

void MultipartBody::addFileFromDescriptor(std::string_view name, std::string_view fileName, std::string_view contentType,
                                          int fd) {
  // The head takes a pointer, where null means no file name; an empty name still writes
  // filename="".
  std::string f(fileName);
  addPartHead(name, &f, contentType.empty() ? std::string_view("application/octet-stream") : contentType);
  // Must come between the head and the line break: if the head ends at byte 120, the file's bytes
  // go in at 120, before the break.
  files_.emplace_back(parts_.size(), fd);
  parts_ += "\r\n";
}

// Passes the body piece by piece to `sink` and stops at its first false. A failed read also gives
// false, after earlier pieces have gone out.
template <typename Sink>
bool MultipartBody::emit(Sink&& sink) const {
  size_t at = 0;
  std::vector<char> buffer(256 * 1024);
  for (const auto& [offset, fd] : files_) {
    // Offsets are noted as parts_ grows, so they never decrease and `offset - at` cannot wrap.
    if (!sink(std::string_view(parts_).substr(at, offset - at))) return false;
    at = offset;
    for (off_t position = 0;;) {
      // pread takes its own position and leaves the descriptor's alone, so a body can be written
      // twice and one descriptor can serve several parts.
      const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), position);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return false;
      if (got == 0) break;
      if (!sink(std::string_view(buffer.data(), static_cast<size_t>(got)))) return false;
      position += got;
    }
  }
  if (!sink(std::string_view(parts_).substr(at))) return false;
  return sink("--" + boundary_ + "--\r\n");
}

bool MultipartBody::writeTo(int out) const {
  return emit([out](std::string_view bytes) {
    while (!bytes.empty()) {
      // A write may take only part: if 4 of 10 bytes go out, the loop continues with the other 6.
      // Zero counts as failure, since it would otherwise loop forever.
      const ssize_t w = ::write(out, bytes.data(), bytes.size());
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(w));
    }
    return true;
  });
}

void MultipartBody::addField(std::string_view name, std::string_view value) {
  addPartHead(name, nullptr, {});
  parts_.append(value);
  parts_ += "\r\n";
}

void MultipartBody::addFile(std::string_view name, std::string_view fileName, std::string_view contentType,
                            std::string_view bytes) {
  std::string f(fileName);
  addPartHead(name, &f, contentType.empty() ? std::string_view("application/octet-stream") : contentType);
  parts_.append(bytes);
  parts_ += "\r\n";
}

std::string MultipartBody::data() const {
  std::string out;
  emit([&out](std::string_view bytes) {
    out.append(bytes);
    return true;
  });
  return out;
}

}  // namespace mira::net
