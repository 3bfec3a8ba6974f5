/*
 * Converts between bytes and Base64 text using one alphabet and a reverse table built from it at
 * compile time. Both directions work in groups of 24 bits: four characters of six bits against
 * three bytes. Line breaks the encoder adds are skipped by the decoder like other foreign
 * characters, so wrapped text decodes to the same bytes.
 */
#include "BuildingBlocks/iOS/Categories/NSData+VQBase64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> MakeValues() {
  std::array<int8_t, 256> v{};
  for (auto& x : v) x = -1;
  // Stops at 64 to leave out the literal's terminating NUL, which must stay -1.
  for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return v;
}
constexpr std::array<int8_t, 256> kValues = MakeValues();

}  // namespace

std::vector<uint8_t> NSData_VQBase64::decode(std::string_view text) {
  std::vector<uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t group = 0;
  int count = 0;
  for (const char ch : text) {
    if (ch == '=') break;
    // The cast keeps characters above 127 from becoming negative indexes.
    const int8_t v = kValues[static_cast<unsigned char>(ch)];
    if (v < 0) continue;
    group = (group << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<uint8_t>(group >> 16));
      out.push_back(static_cast<uint8_t>(group >> 8));
      out.push_back(static_cast<uint8_t>(group));
      group = 0;
      count = 0;
    }
  }
  // Only the padding ends a partial group with bytes; a single value makes no byte either way.
  const bool padded = text.find('=') != std::string_view::npos;
  // Two values hold 12 bits, of which the low 4 are filler: "TQ==" gives 19 and 16, group 1232,
  // and 1232 >> 4 is 77, "M". Three values hold 18 bits with 2 of filler.
  if (padded && count == 2) {
    out.push_back(static_cast<uint8_t>(group >> 4));
  } else if (padded && count == 3) {
    out.push_back(static_cast<uint8_t>(group >> 10));
    out.push_back(static_cast<uint8_t>(group >> 2));
  }
  return out;
}

mira::platform::Data NSData_VQBase64::dataWithBase64EncodedString(std::string_view text) {
  return mira::platform::Data(decode(text));
}

std::string NSData_VQBase64::base64EncodingWithLineLength(std::span<const uint8_t> bytes, size_t lineLength) {
  std::string out;
  const size_t groups = bytes.size() / 3 + (bytes.size() % 3 != 0);
  out.reserve(groups * 4 + (lineLength ? groups * 4 / lineLength + 1 : 0));
  size_t column = 0;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t n = std::min<size_t>(3, bytes.size() - i);
    uint32_t g = uint32_t{bytes[i]} << 16;
    if (n > 1) g |= uint32_t{bytes[i + 1]} << 8;
    if (n > 2) g |= bytes[i + 2];
    out += kAlphabet[(g >> 18) & 63];
    out += kAlphabet[(g >> 12) & 63];
    out += n > 1 ? kAlphabet[(g >> 6) & 63] : '=';
    out += n > 2 ? kAlphabet[g & 63] : '=';
    if (lineLength > 0) {
      // With a line length of 10 the break comes after the third group, where 8 + 4 reaches 10, so
      // the line has 12 characters.
      if (column + 4 >= lineLength) {
        out += '\n';
        column = 0;
      } else {
        column += 4;
      }
    }
  }
  return out;
}
