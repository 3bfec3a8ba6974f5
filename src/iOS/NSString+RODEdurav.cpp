/*
 * Converts text between std::string and the zq and vqt string types, and computes a file's MD5 as
 * lowercase hex. Text going into zq or vqt, and through stdString, ends at its first NUL, while
 * text coming out is copied at the full length of its view. A null zq or std source gives an empty
 * string, but a null vqt source throws std::invalid_argument.
 */
#include "talvoreader/iOS/NSString+RODEdurav.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/crypto/CommonCrypto.h"

namespace talvoreader {

namespace {

constexpr const char* kInvalidArgument = "NSInvalidArgumentException";

// The text up to its first NUL.
std::string CText(const std::string& s) { return std::string(s.c_str()); }

// Closes the descriptor on every path.
struct FileDescriptor {
  // Negative when open failed; the destructor then has nothing to close.
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::string stringWithZQString(const zq::String* s) {
  if (!s || s->isNull()) return {};
  return std::string(s->view());
}

std::string stringWithVQTString(const vqt::String* s) {
  if (!s || s->isNull()) throw std::invalid_argument(kInvalidArgument);
  return std::string(s->view());
}

std::string stringWithVQTValue(const vqt::Value* v) {
  if (!v || v->isNull()) throw std::invalid_argument(kInvalidArgument);
  // The local keeps the converted text alive until stringWithVQTString has copied it.
  const vqt::String text = vqt::Value::toString(*v);
  return stringWithVQTString(&text);
}

std::string stringWithStdString(const std::string* s) { return s ? *s : std::string(); }

zq::String zqString(const std::string& s) { return zq::String(CText(s)); }

vqt::String vqtString(const std::string& s) { return vqt::String(s.c_str()); }

std::string stdString(const std::string& s) { return CText(s); }

std::optional<std::string> md5StringForFileWithPath(const std::string& path) {
  // A path with an embedded NUL is refused, because c_str() would end early and open a different
  // file.
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return std::nullopt;
  platform::crypto::DigestContext md5(platform::crypto::DigestAlgorithm::kMD5);
  if (!md5.ok()) return std::nullopt;
  std::vector<uint8_t> buffer(kMD5ChunkBytes);
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      // An interrupted read is retried; another error gives up, so a digest of partial content is
      // not returned.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (!md5.Update(buffer.data(), static_cast<size_t>(n))) return std::nullopt;
  }
  uint8_t digest[16];
  if (!md5.Final(digest)) return std::nullopt;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(32);
  for (const uint8_t b : digest) {
    // High four bits first: 0x3f becomes "3f", and 16 bytes fill the 32 reserved characters.
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 15]);
  }
  return hex;
}

}  // namespace talvoreader
