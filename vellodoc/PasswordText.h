// Password texts as the standard security handler takes them: UTF-8 bytes for handler version 5,
// PDFDocEncoding bytes for earlier versions. The bytes live in a buffer that is wiped when it goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vellodoc {

class PasswordBuffer {
 public:
  // Room for the longest password (127 bytes) and its NUL.
  static constexpr size_t kCapacity = 128;

  PasswordBuffer() = default;
  ~PasswordBuffer() { wipe(); }
  PasswordBuffer(const PasswordBuffer&) = delete;
  PasswordBuffer& operator=(const PasswordBuffer&) = delete;

  // The NUL-terminated password.
  const char* c_str() const { return bytes_; }
  size_t length() const { return length_; }
  void wipe();

  // Version 5: the UTF-8 bytes of the text up to its first NUL, cut to 127 bytes.
  void setUTF8(std::string_view text);
  // Earlier versions: the text converted character by character to PDFDocEncoding, at most 32
  // characters (later ones are ignored). False, leaving the buffer empty, when a character has no
  // PDFDocEncoding byte a password may hold or the UTF-8 is malformed.
  bool setPDFDocEncoding(std::string_view text);

 private:
  char bytes_[kCapacity] = {};
  size_t length_ = 0;
};

// The PDFDocEncoding byte a password may use for a code point, or -1 when there is none.
int passwordByteForCodePoint(uint32_t codePoint);

}  // namespace vellodoc
