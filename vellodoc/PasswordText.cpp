#include "vellodoc/PasswordText.h"

#include <cstring>

namespace vellodoc {

namespace {

// The characters outside Latin-1 that PDFDocEncoding holds and a password may use.
struct Extra {
  uint32_t codePoint;
  uint8_t byte;
};
constexpr Extra kExtras[] = {
    {0x0131, 0x9A}, {0x0141, 0x95}, {0x0142, 0x9B}, {0x0152, 0x96}, {0x0153, 0x9C}, {0x0160, 0x97},
    {0x0161, 0x9D}, {0x0178, 0x98}, {0x017D, 0x99}, {0x017E, 0x9E}, {0x0192, 0x86},
};

// Keeps the compiler from dropping the wipe of a buffer that is not read again.
void secureZero(void* p, size_t n) {
  volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
  while (n--) *v++ = 0;
}

}  // namespace

int passwordByteForCodePoint(uint32_t c) {
  if (c <= 0x17) return static_cast<int>(c);
  if (c <= 0x1F) return -1;
  if (c <= 0x7E) return static_cast<int>(c);
  if (c <= 0xA0) return -1;
  if (c <= 0xAC) return static_cast<int>(c);
  if (c == 0xAD) return -1;
  if (c <= 0xFE) return static_cast<int>(c);
  for (const Extra& e : kExtras) {
    if (e.codePoint == c) return e.byte;
  }
  return -1;
}

void PasswordBuffer::wipe() {
  secureZero(bytes_, sizeof(bytes_));
  length_ = 0;
}

void PasswordBuffer::setUTF8(std::string_view text) {
  wipe();
  size_t n = 0;
  while (n < text.size() && n < kCapacity - 1 && text[n] != '\0') ++n;
  std::memcpy(bytes_, text.data(), n);
  length_ = n;
}

bool PasswordBuffer::setPDFDocEncoding(std::string_view text) {
  wipe();
  constexpr size_t kMaxCharacters = 32;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t end = text.size();
  size_t i = 0;
  while (i < end && length_ < kMaxCharacters) {
    const uint8_t lead = s[i];
    if (lead == 0) break;
    uint32_t c = 0;
    size_t extra = 0;
    if (lead < 0x80) {
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      c = lead & 0x1F;
      extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      c = lead & 0x0F;
      extra = 2;
    } else {
      wipe();  // a four-byte lead byte, or a continuation byte where a character should start
      return false;
    }
    for (size_t k = 1; k <= extra; ++k) {
      if (i + k >= end || (s[i + k] & 0xC0) != 0x80) {  // cut short, or a NUL inside the sequence
        wipe();
        return false;
      }
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    i += extra + 1;
    const int byte = passwordByteForCodePoint(c);
    if (byte < 0) {
      wipe();
      return false;
    }
    bytes_[length_++] = static_cast<char>(byte);
  }
  bytes_[length_] = '\0';
  return true;
}

}  // namespace vellodoc
