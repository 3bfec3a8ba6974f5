// Base64 (RFC 4648, standard alphabet) with optional line breaks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

// NSData(VQBase64)
struct NSData_VQBase64 {
  // Decodes leniently: characters outside the alphabet are skipped, the first "=" ends the data
  // (two values of a group give one byte, three give two), and an incomplete last group without
  // "=" is dropped. Never reads outside `text`.
  static mira::platform::Data dataWithBase64EncodedString(std::string_view text);
  static mira::platform::Data initWithBase64EncodedString(std::string_view text) {
    return dataWithBase64EncodedString(text);
  }
  static mira::platform::Data initWithString(std::string_view text) { return dataWithBase64EncodedString(text); }
  static std::vector<uint8_t> decode(std::string_view text);

  // One line.
  static std::string base64Encoding(std::span<const uint8_t> bytes) { return base64EncodingWithLineLength(bytes, 0); }
  // A "\n" after every group of four characters that reaches the line length (0: no breaks), so
  // lines hold the length rounded up to a multiple of four, and a full last line ends with "\n" too.
  static std::string base64EncodingWithLineLength(std::span<const uint8_t> bytes, size_t lineLength);
};
