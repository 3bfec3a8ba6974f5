// Text as the text tests spell it: UTF-8 read into code points and written back (to show a word
// in a message), code points as the UTF-16 units a search takes, UTF-16 as ASCII with every other
// unit written <XXXX>, a line of text shown with font /F1, and the start of a page.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "velloria/content/ContentPoint.h"

namespace velloria::pdf::textextract::testing {

inline std::u32string Decode(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    if (i + n > s.size()) n = 1;
    uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += static_cast<char32_t>(cp);
    i += n;
  }
  return out;
}

// The basic plane only (enough for a message).
inline std::string Utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0x800) out += static_cast<char>(0xC0 | (c >> 6)), out += static_cast<char>(0x80 | (c & 0x3F));
    else out += static_cast<char>(0xE0 | (c >> 12)), out += static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
             out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

inline std::vector<uint32_t> Units(const std::u32string& s) {
  std::vector<uint32_t> out;
  for (char32_t c : s) {
    if (c > 0xFFFF) {
      out.push_back(0xD800 + ((c - 0x10000) >> 10));
      out.push_back(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out.push_back(c);
    }
  }
  return out;
}

inline std::string Ascii(const std::u16string& s) {
  std::string out;
  for (char16_t u : s) {
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else {
      char buf[12];
      std::snprintf(buf, sizeof buf, "<%04X>", static_cast<unsigned>(u));
      out += buf;
    }
  }
  return out;
}

// `show` (a string or an array with its operator) in font /F1 at 12 points from (x, y).
inline std::string Text(float x, float y, const std::string& show) {
  return "BT /F1 12 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td " + show + " ET\n";
}

inline content::ContentPoint PageStart(int32_t page) {
  content::ContentPoint p;
  p.page = page;
  return p;
}

}  // namespace velloria::pdf::textextract::testing
